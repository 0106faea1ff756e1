#!/usr/bin/env bash
# The HTML view with a browser control: Wine's prefix has no HTML engine, so
# a stand-in control (zettestbrowser.dll, tests/wine/browser) is registered
# for "Shell.Explorer" while this test runs and records what the view does
# with it: the order of embedding and activation, the host site's answers,
# the exact page bytes, resizing, the fallback when no document comes, and
# that every control and site reference is given back when the dialogs end.
# Where the prefix has a real engine the same installers run against it, and
# only what a user sees is checked.
# Timeout: 300
source "$(dirname "$0")/lib/common.sh"

# The other tests switch the HTML engine off (mshtml=) and the view then
# never asks for the control; this one lets the view find it.
export WINEDLLOVERRIDES="mscoree=;winemenubuilder.exe="
engine=double
# The engine's core library, where it was installed.
if find /usr/share/wine/gecko "$WINEPREFIX/drive_c/windows/system32/gecko" -name xul.dll 2>/dev/null | grep -q .; then
  engine=real
fi

clsid='{5A7E0C11-3B2D-4E4F-9A61-0D1E2F3A4B5C}'
reg_run() { "$ZET_WINE" reg "$@" </dev/null >>"$ZET_WORK/reg.log" 2>&1; }
old_clsid=
if [ "$engine" = double ]; then
  # The program identifier is the system's (HKCR): its old class is put back
  # at the end; the other tests never reach it while it is ours.
  old_clsid=$("$ZET_WINE" reg query 'HKCR\Shell.Explorer\CLSID' /ve </dev/null 2>/dev/null |
    tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p' | head -1)
  reg_run add 'HKCR\Shell.Explorer\CLSID' /ve /d "$clsid" /f || zet_fail "cannot register the test control"
  reg_run add "HKCR\\CLSID\\$clsid\\InprocServer32" /ve /d "$(zet_winpath "$ZET_WINE_BIN/zettestbrowser.dll")" /f
  reg_run add "HKCR\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel /d Apartment /f
  zet__browser_cleanup() {
    zet__cleanup
    if [ -n "$old_clsid" ]; then
      reg_run add 'HKCR\Shell.Explorer\CLSID' /ve /d "$old_clsid" /f || true
    else
      reg_run delete 'HKCR\Shell.Explorer' /f || true
    fi
    reg_run delete "HKCR\\CLSID\\$clsid" /f || true
  }
  trap zet__browser_cleanup EXIT
fi

payload="$ZET_WORK/payload"
mkdir -p "$payload"
echo "x" >"$payload/x.txt"
make_installer() {  # NAME SCRIPT-TEXT (printf format) ARGS...
  local name=$1 format=$2
  shift 2
  printf "$format" "$@" >"$ZET_WORK/$name.script"
  set -- "$name"
  "$ZET_NATIVE_BIN/zetpack" a -m store -z "$ZET_WORK/$1.script" --sfx "$(zet_module)" \
    "$ZET_WORK/$1.exe" -C "$payload" . >"$ZET_WORK/zetpack.log" 2>&1 || zet_fail "zetpack cannot make $1"
}

# Runs NAME.exe with the control's log in $log.
start_logged() {  # NAME [MODE]
  log="$ZET_WORK/$1.browser.log"
  rm -f "$log" "$log".page*
  export ZET_BROWSER_LOG
  ZET_BROWSER_LOG=$(zet_winpath "$log")
  export ZET_BROWSER_MODE=${2:-}
  zet_start "$ZET_WORK/$1.exe"
}

# The page bytes the control received: TEXT (printf format) followed by zero
# bytes up to 6 times the description's length + 256, the size of the view's
# buffer.
expect_page() {  # WHAT PAGE DESCRIPTION-LENGTH TEXT
  local got="$log.page$2" want="$ZET_WORK/want.page$2"
  printf "$4" >"$want"
  head -c $((6 * $3 + 256 - $(stat -c %s "$want"))) /dev/zero >>"$want"
  if [ -f "$got" ] && cmp -s "$got" "$want"; then
    zet__result 0 "$1: page $2 is exactly the expected bytes"
  else
    zet__result 1 "$1: page $2 differs"
    [ -f "$got" ] && { echo "got:"; od -c "$got" | head -20; } || echo "no page $2"
    echo "want:"; od -c "$want" | head -20
  fi
}

calls() { grep '^call ' "$log" || true; }
style='<style>body{font-family:\"Arial\";font-size:12;}</style>'
head_utf8='<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>'
bom='\357\273\277'

# The lines of the log from the Nth control's creation to the load of page
# N (the view makes one control per text it shows).
load_calls() {  # N
  awk -v n="$1" '/^call CoCreateInstance/ { k++ } k == n && /^call / { print } k == n && /IPersistStreamInit::Load/ { exit }' "$log"
}
unloaded='note unloaded: controls alive 0, documents alive 0, site references held 0'

# --- A plain description with ANSI text; resized; Cancel ------------------
# The script's text block: "first line", an empty line, "a   b é" (é is
# 0xE9 in the ANSI code page), each line ending in CR LF: 23 bytes.
make_installer plain 'Title=Plain view\r\nText\r\n{\r\nfirst line\r\n\r\na   b \351\r\n}\r\n'
start_logged plain
zet_check "plain: dialog appears" zet_drive wait-window "Plain view" 30000
sleep 1
zet_screenshot plain
controls=$(zet_drive list-controls "Plain view")
zet_check "plain: the HTML window is shown" eval 'grep -q "ZetHtmlClassName	enabled,visible" <<<"$controls"'
zet_expect_eq "plain: text box" "enabled hidden" "$(zet_drive get-state "Plain view" 103)"
if [ "$engine" = double ]; then
  # The default description was page 1; the script's text replaced it: the
  # plain text made HTML (blank line, spaces), UTF-8 behind the byte-order mark.
  expect_page "plain" 2 23 "$bom$style<html>$head_utf8"'first line<br>a &nbsp;&nbsp;b \303\251\r\n</html>'
  # The order of embedding, activation and loading of one text.
  want_calls=$(cat <<'CALLS'
call CoCreateInstance(IUnknown): a new control
call QueryInterface(IUnknown)
call QueryInterface(IOleObject)
call IOleObject::SetClientSite(the site)
call QueryInterface(IPersistStreamInit)
call IPersistStreamInit::InitNew
call QueryInterface(IOleObject)
call IOleObject::DoVerb(-5, message none, the site, 0, ZetHtmlClassName, 0,0,0,0)
call IOleObject::DoVerb(-1, message none, the site, 0, ZetHtmlClassName, 0,0,0,0)
call QueryInterface(IOleObject)
call IOleObject::DoVerb(-4, message none, the site, 0, ZetHtmlClassName, 0,0,0,0)
call QueryInterface(IWebBrowser2)
call IWebBrowser2::put_Offline(-1)
call IWebBrowser2::Navigate(about:blank, nothing else)
call IWebBrowser2::get_Document = none yet
call IWebBrowser2::get_Document = the document
call document QueryInterface(IPersistStreamInit)
call document IPersistStreamInit::InitNew
call document IPersistStreamInit::Load = 394 bytes (page 2)
CALLS
)
  got_calls=$(load_calls 2)
  zet_expect_eq "plain: the calls of one description load" "$want_calls" "$got_calls"
  echo "$got_calls" | sed 's/^/  | /'
  # The host site's answers, asked of the first site.
  want_site=$(cat <<'SITE'
site QueryInterface(IUnknown) = 0x00000000
site IUnknown is the client site: yes
site QueryInterface(IOleClientSite) = 0x00000000
site QueryInterface(null output) = 0x80004003
site QueryInterface(IOleContainer) = 0x80004002, output null
site QueryInterface(IDocHostUIHandler) = 0x80004002, output null
site AddRef then Release = 2, 1
site IOleClientSite::SaveObject = 0x80004001
site IOleClientSite::GetMoniker = 0x80004001
site IOleClientSite::GetContainer = 0x80004002, output not written
site IOleClientSite::ShowObject = 0x00000000
site IOleClientSite::OnShowWindow = 0x00000000
site IOleClientSite::RequestNewObjectLayout = 0x80004001
site QueryInterface(IOleInPlaceSite) = 0x00000000
site IOleInPlaceSite::GetWindow = 0x00000000, ZetHtmlClassName
site IOleInPlaceSite::ContextSensitiveHelp = 0x80004001
site IOleInPlaceSite::CanInPlaceActivate = 0x00000000
site IOleInPlaceSite::OnInPlaceActivate = 0x00000000
site IOleInPlaceSite::OnUIActivate = 0x00000000
site IOleInPlaceSite::Scroll = 0x80004001
site IOleInPlaceSite::OnUIDeactivate = 0x80004001
site IOleInPlaceSite::OnInPlaceDeactivate = 0x00000000
site IOleInPlaceSite::DiscardUndoState = 0x80004001
site IOleInPlaceSite::DeactivateAndUndo = 0x80004001
site IOleInPlaceSite::OnPosRectChange = 0x00000000
site QueryInterface(IOleInPlaceFrame) = 0x00000000
site IOleInPlaceFrame::GetWindow = 0x00000000, ZetHtmlClassName
site IOleInPlaceFrame::ContextSensitiveHelp = 0x80004001
site IOleInPlaceFrame::GetBorder = 0x80004001
site IOleInPlaceFrame::RequestBorderSpace = 0x80004001
site IOleInPlaceFrame::SetBorderSpace = 0x80004001
site IOleInPlaceFrame::SetActiveObject = 0x80004001
site IOleInPlaceFrame::InsertMenus = 0x80004001
site IOleInPlaceFrame::SetMenu = 0x80004001
site IOleInPlaceFrame::RemoveMenus = 0x80004001
site IOleInPlaceFrame::SetStatusText = 0x00000000
site IOleInPlaceFrame::EnableModeless = 0x80004001
site IOleInPlaceFrame::TranslateAccelerator = 0x00000000
site QueryInterface(IDispatch) = 0x00000000
site IDispatch::GetTypeInfoCount = 0x80004001
site IDispatch::GetTypeInfo = 0x80004001
site IDispatch::GetIDsOfNames = 0x80020006, first id -1
site IDispatch::Invoke = 0x80020003
SITE
)
  zet_expect_eq "plain: the host site's answers" "$want_site" "$(grep '^site ' "$log" | grep -v GetWindowContext | grep -v "context's frame" | head -43)"
  context=$(grep -m1 '^site IOleInPlaceSite::GetWindowContext' "$log")
  zet_check "plain: window context: the site's frame, no document, the client area twice, 20-byte info naming the window ($context)" \
    eval 'grep -Eq "= 0x00000000, frame given, document none, position 0,0,([0-9]+),([0-9]+) \(client 0,0,\1,\2\), clip the same, info size 20 mdi 0 frame window the site window accelerators none 0$" <<<"$context"'
  zet_check "plain: the context's frame is the site's" grep -q "context's frame is the site's IOleInPlaceFrame: yes" "$log"
  # Two texts on one view: the first control is closed and freed before
  # the second is made.
  first_gone=$(awk '/^call CoCreateInstance/ { k++ } /control is freed \(the site was let go\)/ && k == 1 { print "yes"; exit }' "$log")
  zet_expect_eq "plain: the first text's control freed before the second is made" yes "$first_gone"
  # Resized: the control gets the new rectangle as position and clip.
  zet_check "plain: the HTML window resized" zet_drive resize-child "Plain view" ZetHtmlClassName 300 120
  zet_check "plain: the control follows the size" \
    grep -q '^call IOleInPlaceObject::SetObjectRects(0,0,300,120, 0,0,300,120)$' "$log"
fi
zet_check "plain: Cancel pressed" zet_drive click "Plain view" 2
zet_wait_exit 60
zet_expect_eq "plain: exit code after Cancel" 255 "$ZET_STATUS"
if [ "$engine" = double ]; then
  closing=$(sed -n '/SetObjectRects(0,0,300,120/,$p' "$log" | grep -v '^call QueryInterface' | tail -n +2)
  want_closing=$(cat <<CLOSE
call IOleObject::Close(1)
note site OnInPlaceDeactivate = 0x00000000
call IOleObject::SetClientSite(none)
note released the client site, its count now 1
call IOleInPlaceObject::UIDeactivate
call IOleInPlaceObject::InPlaceDeactivate
call Release: the last reference, the control is freed (the site was let go)
$unloaded
CLOSE
)
  zet_expect_eq "plain: closed, released, nothing left when the dialog ends" "$want_closing" "$closing"
fi

# --- An HTML description beginning with spaces and <HTML>; an HTML license -
make_installer html 'Title=Html view\r\nPath=%s\r\nLicense=Html terms\r\n{\r\n<p>Terms</p>\r\nsecond \351\r\n}\r\nText\r\n{\r\n   <HTML><b>Bold</b> \351</html>\r\n}\r\n' \
  "$(zet_winpath "$ZET_WORK/dest")"
start_logged html
zet_check "html: license dialog appears" zet_drive wait-window "Html terms" 30000
sleep 1
zet_screenshot license
controls=$(zet_drive list-controls "Html terms")
zet_check "html: the license shows in an HTML window" eval 'grep -q "ZetHtmlClassName	enabled,visible" <<<"$controls"'
zet_expect_eq "html: license text box" "enabled hidden" "$(zet_drive get-state "Html terms" 101)"
if [ "$engine" = double ]; then
  # Already HTML (31 bytes, the three leading spaces kept by the script):
  # no conversion, no second <html>, no </html> added.
  expect_page "html: description" 2 31 "$bom<html>$head_utf8"'<b>Bold</b> \303\251</html>\r\n'
  # HTML without <html>: wrapped, not converted.
  expect_page "html: license" 3 24 "$bom<html>$head_utf8"'<p>Terms</p>\r\nsecond \303\251\r\n</html>'
fi
zet_check "html: Accept pressed" zet_drive click "Html terms" 1
zet_check "html: start dialog follows" zet_drive wait-window "Html view" 30000
zet_check "html: Install pressed" zet_drive click "Html view" 1
zet_wait_exit 120
zet_expect_eq "html: exit code after Install" 0 "$ZET_STATUS"
zet_check "html: file installed" test -f "$ZET_WORK/dest/x.txt"
if [ "$engine" = double ]; then
  zet_expect_eq "html: controls made and freed" "3 3" \
    "$(grep -c '^call CoCreateInstance' "$log") $(grep -c 'control is freed (the site was let go)' "$log")"
  zet_expect_eq "html: nothing left at the end" "$unloaded" "$(tail -1 "$log")"

  # --- No document within the limit: the plain form in the text box -------
  # Only the default description is shown: one wait of 10 seconds.
  make_installer nodoc 'Title=No document\r\n'
  start_logged nodoc nodoc
  started=$SECONDS
  zet_check "nodoc: dialog appears" zet_drive wait-window "No document" 30000
  for _ in $(seq 400); do
    [ "$(zet_drive get-state "No document" 103)" = "enabled visible" ] && break
    sleep 0.1
  done
  waited=$((SECONDS - started))
  zet_expect_eq "nodoc: text box" "enabled visible" "$(zet_drive get-state "No document" 103)"
  zet_check "nodoc: the text box waited for the load limit (${waited} s)" test "$waited" -ge 10
  zet_check "nodoc: the text box shows the default description" test -n "$(zet_drive get-text "No document" 103)"
  controls=$(zet_drive list-controls "No document")
  zet_check "nodoc: no HTML window left" eval '! grep -q ZetHtmlClassName <<<"$controls"'
  zet_check "nodoc: no page was loaded" eval '! grep -q "IPersistStreamInit::Load" "$log"'
  zet_check "nodoc: the control was freed at once" grep -q 'control is freed (the site was let go)' "$log"
  zet_check "nodoc: Cancel pressed" zet_drive click "No document" 2
  zet_wait_exit 60
  zet_expect_eq "nodoc: exit code after Cancel" 255 "$ZET_STATUS"
  zet_expect_eq "nodoc: nothing left at the end" "$unloaded" "$(tail -1 "$log")"
fi
zet_done
