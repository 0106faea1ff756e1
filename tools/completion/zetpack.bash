# bash completion for zetpack: commands, their options and the values that
# options take; files and folders elsewhere.
_zetpack() {
  local cur prev cmd
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "a d l t x check-script --help --version" -- "$cur"))
    return
  fi
  cmd=${COMP_WORDS[1]}
  case "$prev" in
    -m) COMPREPLY=($(compgen -W "lz ppm auto store" -- "$cur")); return ;;
    -mx) COMPREPLY=($(compgen -W "0 1 2 3 4 5" -- "$cur")); return ;;
    --filters) COMPREPLY=($(compgen -W "auto none" -- "$cur")); return ;;
    --unpack-version) COMPREPLY=($(compgen -W "29 36" -- "$cur")); return ;;
    --version-info)
      compopt -o nospace 2>/dev/null
      COMPREPLY=($(compgen -W "ProductName= CompanyName= FileDescription= FileVersion= ProductVersion=
                               LegalCopyright= LegalTrademarks= Comments= InternalName= OriginalFilename=" -- "$cur"))
      return ;;
    -C|-o) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --sfx)
      # A module in the current folder, or the installed one by its name.
      COMPREPLY=($(compgen -f -- "$cur") $(compgen -W "zetsfx.exe" -- "$cur"))
      return ;;
    -p|-hp|-mo|-mm|-mt|-v) return ;;
  esac
  if [[ "$cur" == -* ]]; then
    local opts
    case "$cmd" in
      a) opts="-C -m -mx -mo -mm -mt -s -p -hp -v --numbered -z --sfx --messages --icon --picture
               --version-info --admin --strict --filters --unpack-version --utf8-names -L --dereference -q -ow -os" ;;
      d) opts="-p -hp -q" ;;
      l|t) opts="-p -hp -q" ;;
      x) opts="-p -hp -q -o -y" ;;
      check-script) opts="--strict -p -hp" ;;
    esac
    COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -o bashdefault -F _zetpack zetpack
