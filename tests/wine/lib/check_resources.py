#!/usr/bin/env python3
"""Checks the resources compiled into a module file against the module's
published interface: the six dialog templates (every control's id, class,
text, rectangle and style), the string table, the icon's images, the
picture's size and colours, the version strings and the manifest.

    check_resources.py MODULE.exe

Prints one line per difference and exits 1 when there is any.
"""
import os
import struct
import sys

# Window and control styles, as the Windows headers define them.
WS_POPUP, WS_CHILD, WS_VISIBLE = 0x80000000, 0x40000000, 0x10000000
WS_CAPTION, WS_BORDER, WS_VSCROLL = 0x00C00000, 0x00800000, 0x00200000
WS_SYSMENU, WS_GROUP, WS_TABSTOP, WS_MINIMIZEBOX = 0x00080000, 0x00020000, 0x00010000, 0x00020000
DS_CENTER, DS_MODALFRAME, DS_SETFONT = 0x0800, 0x0080, 0x0040
SS_CENTER, SS_ICON, SS_LEFTNOWORDWRAP, SS_BITMAP = 0x1, 0x3, 0xC, 0xE
SS_ETCHEDHORZ, SS_REALSIZECONTROL, SS_PATHELLIPSIS = 0x10, 0x40, 0x8000
BS_DEFPUSHBUTTON, BS_GROUPBOX = 0x1, 0x7
ES_MULTILINE, ES_PASSWORD, ES_AUTOVSCROLL, ES_AUTOHSCROLL, ES_READONLY = 0x4, 0x20, 0x40, 0x80, 0x800
CBS_DROPDOWN, CBS_AUTOHSCROLL = 0x2, 0x40
PBS_SMOOTH = 0x1
CHILD = WS_CHILD | WS_VISIBLE

BIG = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_CENTER | DS_MODALFRAME | DS_SETFONT
PROMPT = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT

# name: (style, (x, y, cx, cy), caption, [(id, class, text, (x, y, cx, cy), extra style)])
DIALOGS = {
    'STARTDLG': (BIG, (27, 47, 347, 224), 'Orvex self-extracting archive', [
        (105, 'STATIC', '', (6, 9, 61, 186), SS_BITMAP | SS_REALSIZECONTROL),
        (-1, 'STATIC', '&Destination folder', (75, 147, 84, 8), WS_GROUP),
        (101, 'COMBOBOX', '', (75, 157, 196, 24), CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP),
        (102, 'BUTTON', 'Bro&wse...', (278, 156, 60, 14), WS_TABSTOP),
        (103, 'EDIT', '', (75, 9, 264, 131), ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP),
        (-1, 'STATIC', 'Installation progress', (75, 175, 84, 8), WS_GROUP),
        (104, 'MSCTLS_PROGRESS32', '', (75, 185, 264, 10), PBS_SMOOTH | WS_BORDER),
        (-1, 'STATIC', '', (0, 201, 349, 1), SS_ETCHEDHORZ),
        (1, 'BUTTON', 'Install', (211, 207, 60, 14), BS_DEFPUSHBUTTON | WS_TABSTOP),
        (2, 'BUTTON', 'Cancel', (278, 207, 60, 14), WS_TABSTOP),
    ]),
    'LICENSEDLG': (BIG, (27, 47, 347, 224), 'License', [
        (102, 'STATIC', '', (6, 9, 61, 186), SS_BITMAP | SS_REALSIZECONTROL),
        (101, 'EDIT', '', (75, 9, 264, 186), ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_VSCROLL | WS_BORDER | WS_TABSTOP),
        (-1, 'STATIC', '', (0, 201, 349, 1), SS_ETCHEDHORZ),
        (1, 'BUTTON', 'Accept', (211, 207, 60, 14), BS_DEFPUSHBUTTON | WS_TABSTOP),
        (2, 'BUTTON', 'Decline', (278, 207, 60, 14), WS_TABSTOP),
    ]),
    'GETPASSWORD1': (PROMPT | DS_CENTER, (38, 46, 183, 67), 'Enter password', [
        (-1, 'STATIC', '&Enter password for the encrypted file:', (6, 8, 170, 8), WS_GROUP),
        (101, 'EDIT', '', (6, 26, 170, 12), ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
        (1, 'BUTTON', 'OK', (36, 48, 50, 14), BS_DEFPUSHBUTTON | WS_TABSTOP),
        (2, 'BUTTON', 'Cancel', (96, 48, 50, 14), WS_TABSTOP),
        (102, 'STATIC', '', (6, 16, 170, 8), WS_GROUP | SS_PATHELLIPSIS),
    ]),
    'ASKNEXTVOL': (PROMPT, (59, 75, 194, 139), 'Next volume is required', [
        (-1, 'BUTTON', '', (6, 4, 182, 107), BS_GROUPBOX),
        (-1, 'STATIC', 'You need to have the following volume to continue extraction:', (13, 16, 168, 16), WS_GROUP),
        (101, 'EDIT', '', (13, 53, 168, 12), ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
        (102, 'BUTTON', '&Browse...', (131, 36, 50, 14), WS_TABSTOP),
        (-1, 'STATIC', 'Put this file next to the installer (or find it with Browse) and press "OK", or press '
                       '"Cancel" to stop the installation', (13, 82, 168, 24), WS_GROUP),
        (1, 'BUTTON', 'OK', (42, 119, 50, 14), BS_DEFPUSHBUTTON | WS_TABSTOP),
        (2, 'BUTTON', 'Cancel', (102, 119, 50, 14), WS_TABSTOP),
    ]),
    'REPLACEFILEDLG': (PROMPT, (52, 42, 168, 145), 'Confirm file replace', [
        (-1, 'STATIC', 'The following file already exists', (9, 8, 149, 8), SS_CENTER | WS_GROUP),
        (101, 'STATIC', '', (9, 18, 149, 8), SS_LEFTNOWORDWRAP | SS_PATHELLIPSIS | WS_GROUP),
        (-1, 'STATIC', 'Would you like to replace the existing file', (9, 33, 149, 8), WS_GROUP),
        (102, 'STATIC', '', (10, 46, 18, 20), SS_ICON),
        (104, 'STATIC', '', (37, 47, 121, 8), WS_GROUP),
        (106, 'STATIC', '', (37, 57, 121, 8), WS_GROUP),
        (-1, 'STATIC', 'with this one ?', (9, 71, 149, 8), WS_GROUP),
        (103, 'STATIC', '', (10, 84, 18, 20), SS_ICON),
        (105, 'STATIC', '', (37, 85, 121, 8), WS_GROUP),
        (107, 'STATIC', '', (37, 95, 121, 8), WS_GROUP),
        (-1, 'BUTTON', '', (2, -1, 164, 111), BS_GROUPBOX),
        (108, 'BUTTON', '&Yes', (9, 115, 50, 13), BS_DEFPUSHBUTTON | WS_TABSTOP),
        (111, 'BUTTON', 'Yes to &All', (59, 115, 50, 13), WS_TABSTOP),
        (110, 'BUTTON', '&Rename', (109, 115, 50, 13), WS_TABSTOP),
        (109, 'BUTTON', '&No', (9, 128, 50, 13), WS_TABSTOP),
        (112, 'BUTTON', 'No to A&ll', (59, 128, 50, 13), WS_TABSTOP),
        (113, 'BUTTON', '&Cancel', (109, 128, 50, 13), WS_TABSTOP),
    ]),
    'RENAMEDLG': (PROMPT, (96, 82, 158, 93), 'Rename', [
        (102, 'EDIT', '', (6, 49, 145, 12), ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
        (1, 'BUTTON', 'OK', (22, 74, 50, 14), BS_DEFPUSHBUTTON | WS_TABSTOP),
        (2, 'BUTTON', 'Cancel', (83, 74, 50, 14), WS_TABSTOP),
        (-1, 'STATIC', 'Rename file', (6, 11, 145, 8), WS_GROUP),
        (101, 'EDIT', '', (6, 22, 145, 12), ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
        (-1, 'STATIC', 'to', (6, 38, 145, 8), WS_GROUP),
        (-1, 'BUTTON', '', (3, 2, 153, 67), BS_GROUPBOX),
    ]),
}

STRINGS = {
    100: 'Select destination folder',
    101: 'Extracting %s',
    102: 'Skipping %s',
    103: 'Unexpected end of archive',
    104: 'The file "%s" header is corrupt',
    105: 'The archive comment header is corrupt',
    106: 'The archive comment is corrupt',
    107: 'Not enough memory',
    108: 'Unknown method in %s',
    109: 'Cannot open %s',
    110: 'Cannot create %s',
    111: 'Cannot create folder %s',
    112: 'CRC failed in the encrypted file %s (wrong password ?)',
    113: 'CRC failed in %s',
    114: 'Packed data CRC failed in %s',
    115: 'Wrong password for %s',
    116: 'Write error in the file %s. Probably the disk is full',
    117: 'Read error in the file %s',
    118: 'File close error',
    119: 'The required volume is absent',
    120: 'The archive is either in unknown format or damaged',
    121: 'Extracting from %s',
    123: 'Next volume',
    124: 'The archive header is corrupt',
    125: 'Close',
    126: 'Error',
    127: 'Errors encountered while performing the operation\nLook at the information window for more details',
    128: 'bytes',
    129: 'modified on',
    130: 'folder is not accessible',
    131: 'Some files could not be created.\nPlease close all applications, reboot Windows and restart '
         'this installation',
    132: 'Some installation files are corrupt.\nPlease download a fresh copy and retry the installation',
    133: 'All files',
    630: 'The password was probably wrong: only encrypted files failed their check.\nPress Retry to type the '
         'password again.',
    631: 'The password was wrong, so the encrypted files were not installed.\nRun the installer again and type '
         'the correct password.',
    150: '<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>',
    151: '<li>Use <b>Browse</b> button to select the destination',
    152: 'folder from the folders tree. It can be also entered',
    153: 'manually.</lI><br><br>',
    154: '<lI>If the destination folder does not exist, it will be',
    155: 'created automatically before extraction.</lI></ul>',
    160: '%s is not the next volume of this archive',
    601: 'Cannot create %s: a folder on its path is a link',
    602: 'Link %s skipped: links are not made here',
    603: 'Link %s skipped: it leads outside the destination',
    604: 'Link %s skipped: its target is not valid',
    605: 'Control characters in names were replaced with "_"',
    610: '%s is a device name on Windows: extracted as %s',
    611: '%s: a ":" would name an NTFS stream: extracted as %s',
    612: '%s and %s are one file on Windows',
    613: '%s is the short name of %s: not extracted',
    614: 'No room for a second copy of %s: it is overwritten in place',
    620: 'Running %s',
    621: 'The program ended with exit code %s',
    622: 'Cannot start %s',
    623: 'No password is given for %s',
    624: '%s exists and is kept',
    625: 'Exit code %s',
    626: '%s is not found and is skipped',
}

RT_BITMAP, RT_ICON, RT_DIALOG, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 2, 3, 5, 6, 14, 16, 24
ATOMS = {0x80: 'BUTTON', 0x81: 'EDIT', 0x82: 'STATIC', 0x83: 'LISTBOX', 0x84: 'SCROLLBAR', 0x85: 'COMBOBOX'}


class Pe:
    """The resource tree of a PE file: {type: {name: bytes}} (first language)."""

    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from('<I', data, 0x3C)[0]
        if data[pe:pe + 4] != b'PE\0\0':
            raise ValueError('not a PE file')
        sections, opt_size = struct.unpack_from('<H12xH', data, pe + 6)
        opt = pe + 24
        magic = struct.unpack_from('<H', data, opt)[0]
        dirs = opt + (96 if magic == 0x10B else 112)
        self.res_rva, _ = struct.unpack_from('<II', data, dirs + 2 * 8)
        self.sections = []
        table = opt + opt_size
        for i in range(sections):
            vsize, va, rsize, raw = struct.unpack_from('<IIII', data, table + 40 * i + 8)
            self.sections.append((va, max(vsize, rsize), raw))
        self.base = self.offset(self.res_rva)
        self.tree = {}
        for type_key, type_off in self.entries(0):
            names = {}
            for name_key, name_off in self.entries(type_off):
                langs = self.entries(name_off)
                rva, size = struct.unpack_from('<II', data, self.base + langs[0][1])
                names[name_key] = data[self.offset(rva):self.offset(rva) + size]
            self.tree[type_key] = names

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return rva - va + raw
        raise ValueError('address %#x outside the sections' % rva)

    def entries(self, off):
        d = self.data
        named, ids = struct.unpack_from('<HH', d, self.base + off + 12)
        out = []
        for i in range(named + ids):
            name, target = struct.unpack_from('<II', d, self.base + off + 16 + 8 * i)
            if name & 0x80000000:
                p = self.base + (name & 0x7FFFFFFF)
                n = struct.unpack_from('<H', d, p)[0]
                key = d[p + 2:p + 2 + 2 * n].decode('utf-16-le')
            else:
                key = name
            out.append((key, target & 0x7FFFFFFF))
        return out


def read_sz(data, pos):
    end = pos
    while data[end:end + 2] != b'\0\0':
        end += 2
    return data[pos:end].decode('utf-16-le'), end + 2


def read_sz_or_ord(data, pos):
    if data[pos:pos + 2] == b'\xff\xff':
        return struct.unpack_from('<H', data, pos + 2)[0], pos + 4
    return read_sz(data, pos)


def parse_dialog(data):
    style, _, count, x, y, cx, cy = struct.unpack_from('<IIHhhhh', data, 0)
    pos = 18
    _, pos = read_sz_or_ord(data, pos)   # menu
    _, pos = read_sz_or_ord(data, pos)   # class
    caption, pos = read_sz(data, pos)
    font = None
    if style & DS_SETFONT:
        size = struct.unpack_from('<H', data, pos)[0]
        face, pos = read_sz(data, pos + 2)
        font = (size, face)
    items = []
    for _ in range(count):
        pos = (pos + 3) & ~3
        istyle, _, ix, iy, icx, icy, iid = struct.unpack_from('<IIhhhhH', data, pos)
        pos += 18
        cls, pos = read_sz_or_ord(data, pos)
        if isinstance(cls, int):
            cls = ATOMS.get(cls, cls)
        text, pos = read_sz_or_ord(data, pos)
        extra = struct.unpack_from('<H', data, pos)[0]
        pos += 2 + extra
        iid = iid - 0x10000 if iid >= 0x8000 else iid
        items.append((iid, cls.upper(), text, (ix, iy, icx, icy), istyle))
    return style, (x, y, cx, cy), caption, font, items


def version_strings(block):
    """The strings of a VS_VERSIONINFO block, as {key: value}."""
    out = {}

    def node(pos):
        length, value_length, kind = struct.unpack_from('<HHH', block, pos)
        key, p = read_sz(block, pos + 6)
        return length, value_length, kind, key, (p + 3) & ~3

    if len(block) < 6:
        return out
    length, value_length, _, _, value = node(0)
    pos = (value + value_length + 3) & ~3
    while pos < length:
        child_length, _, _, key, child_value = node(pos)
        if key == 'StringFileInfo':
            table_length, _, _, _, s = node(child_value)
            end = child_value + table_length
            while s < end:
                n, count, _, name, v = node(s)
                out[name] = block[v:v + 2 * count].decode('utf-16-le').rstrip('\0')
                s = (s + n + 3) & ~3
        pos = (pos + child_length + 3) & ~3
    return out


def main():
    if len(sys.argv) != 2:
        sys.stderr.write('usage: check_resources.py MODULE.exe\n')
        return 2
    with open(sys.argv[1], 'rb') as f:
        pe = Pe(f.read())
    problems = []
    checked = 0

    def expect(what, want, got):
        nonlocal checked
        checked += 1
        if want != got:
            problems.append('%s: expected %r, got %r' % (what, want, got))

    dialogs = pe.tree.get(RT_DIALOG, {})
    expect('dialog names', sorted(DIALOGS), sorted(k for k in dialogs if isinstance(k, str)))
    for name, (style, rect, caption, items) in DIALOGS.items():
        if name not in dialogs:
            continue
        got_style, got_rect, got_caption, font, got_items = parse_dialog(dialogs[name])
        expect(name + ' style', hex(style), hex(got_style))
        expect(name + ' rectangle', rect, got_rect)
        expect(name + ' caption', caption, got_caption)
        expect(name + ' font', (8, 'MS Sans Serif'), font)
        expect(name + ' control count', len(items), len(got_items))
        for k, (want, got) in enumerate(zip(items, got_items)):
            iid, cls, text, irect, extra = want
            expect('%s control %d' % (name, k), (iid, cls, text, irect, hex(CHILD | extra)),
                   (got[0], got[1], got[2], got[3], hex(got[4])))

    strings = {}
    for block, data in pe.tree.get(RT_STRING, {}).items():
        pos = 0
        for k in range(16):
            n = struct.unpack_from('<H', data, pos)[0]
            if n:
                strings[(block - 1) * 16 + k] = data[pos + 2:pos + 2 + 2 * n].decode('utf-16-le')
            pos += 2 + 2 * n
    expect('string ids', sorted(STRINGS), sorted(strings))
    for sid, text in STRINGS.items():
        expect('string %d' % sid, text, strings.get(sid))

    group = pe.tree.get(RT_GROUP_ICON, {}).get(100)
    images = []
    if group:
        count = struct.unpack_from('<H', group, 4)[0]
        for k in range(count):
            w, h, _, _, _, bits, _, iid = struct.unpack_from('<BBBBHHIH', group, 6 + 14 * k)
            header = pe.tree[RT_ICON][iid]
            kind = 'png' if header[:8] == b'\x89PNG\r\n\x1a\n' else struct.unpack_from('<H', header, 14)[0]
            images.append((w or 256, h or 256, bits, kind))
    expect('icon 100 images (width, height, bits, bits of the image or png)',
           [(16, 16, 32, 32), (20, 20, 32, 32), (24, 24, 32, 32), (32, 32, 32, 32), (48, 48, 32, 'png'),
            (256, 256, 32, 'png')], images)

    bitmap = pe.tree.get(RT_BITMAP, {}).get(101)
    size = None
    if bitmap:
        w, h, _, bits = struct.unpack_from('<iiHH', bitmap, 4)
        size = (w, h, bits)
    expect('bitmap 101 (width, height, bits)', (93, 302, 4), size)

    manifest = pe.tree.get(RT_MANIFEST, {}).get(1, b'').decode('utf-8', 'replace')
    for needle in ('Microsoft.Windows.Common-Controls', 'version="6.0.0.0"', 'level="asInvoker"',
                   '>true/pm</dpiAware>', '>PerMonitorV2, PerMonitor</dpiAwareness>',
                   '>true</longPathAware>', '{e2011457-1546-43c5-a5fe-008deee3d3f0}',
                   '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'):
        expect('manifest has ' + needle, True, needle in manifest)

    version = pe.tree.get(RT_VERSION, {}).get(1, b'')
    # The project's version, from the one file that sets it.
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'VERSION')) as f:
        project = f.read().split()[0] + '.0'
    expect('version strings', {'CompanyName': 'Orvex', 'FileDescription': 'Orvex self-extracting installer',
                               'FileVersion': project, 'LegalCopyright': 'Orvex', 'ProductName': 'Orvex SFX',
                               'ProductVersion': project}, version_strings(version))

    for line in problems:
        print('FAIL: ' + line)
    print('%d passed, %d failed' % (checked - len(problems), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
