// The seven standard filters written as programs for the filter machine,
// for tests that hold the native loops against the interpreter.  Registers
// at entry: R4 block length, R6 the block's position in the entry, R0/R1 as
// the record set them; the block lies at address 0.  Scratch variables live
// at 0x3D000, above the global and static data.
#pragma once

// Type 1 (E8) and type 2 (E8 and E9): the marker test differs.
inline const char* X86FilterSource(bool jumps) {
  // Both programs differ only in the marker test: the first also accepts 0xE9. Each leaves blocks
  // of 0x3C000 bytes or more, or under 5 bytes, alone, and scans only up to length - 4, so every
  // operand lies inside the block. R2 is the operand's offset plus R6. A value below 0x1000000
  // becomes value - R2. A negative value gains 0x1000000 unless value + R2 is still negative. Any
  // other value stays as it is. Example: 0x10 at offset 1 with R6 0x100 becomes 0x10 - 0x101, the
  // bytes 0F FF FF FF. Scanning then resumes behind the operand.
  return jumps ? R"(
    cmp r4, 0x3C000
    jae done
    cmp r4, 5
    jb done
    mov r0, 0
    mov r5, r4
    sub r5, 4
loop:
    cmp r0, r5
    jae done
    movzx r1, [r0]
    inc r0
    cmp r1, 0xE8
    jz hit
    cmp r1, 0xE9
    jz hit
    jmp loop
hit:
    mov r2, r0
    add r2, r6
    mov r1, [r0]
    test r1, 0x80000000
    jz positive
    mov r3, r1
    add r3, r2
    js skip
    add r1, 0x1000000
    mov [r0], r1
    jmp skip
positive:
    cmp r1, 0x1000000
    jae skip
    sub r1, r2
    mov [r0], r1
skip:
    add r0, 4
    jmp loop
done:
    ret
)"
               : R"(
    cmp r4, 0x3C000
    jae done
    cmp r4, 5
    jb done
    mov r0, 0
    mov r5, r4
    sub r5, 4
loop:
    cmp r0, r5
    jae done
    movzx r1, [r0]
    inc r0
    cmp r1, 0xE8
    jz hit
    jmp loop
hit:
    mov r2, r0
    add r2, r6
    mov r1, [r0]
    test r1, 0x80000000
    jz positive
    mov r3, r1
    add r3, r2
    js skip
    add r1, 0x1000000
    mov [r0], r1
    jmp skip
positive:
    cmp r1, 0x1000000
    jae skip
    sub r1, r2
    mov [r0], r1
skip:
    add r0, 4
    jmp loop
done:
    ret
)";
}

// Type 3: IA-64 branch targets; the slot table is the static data (behind
// the 64 fixed global bytes at 0x3C040).
const char* const kIa64FilterSource = R"(
    .data 4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0
    cmp r4, 0x3C000
    jae done
    cmp r4, 22
    jb done
    shr r6, 4
    mov r0, 0
    mov r5, r4
    sub r5, 21
    mov [0x3D00C], r5
bundle:
    cmp r0, [0x3D00C]
    jae done
    movzx r1, [r0]
    and r1, 0x1F
    sub r1, 16
    js nextb
    movzx r1, [r1+0x3C040]
    mov [0x3D000], r1
    mov [0x3D004], 0
slot:
    mov r2, [0x3D004]
    cmp r2, 3
    jae nextb
    mov r3, 1
    shl r3, r2
    test r3, [0x3D000]
    jz nexts
    mul r2, 41
    add r2, 5
    mov r3, r2
    add r3, 37
    mov r5, r3
    shr r5, 3
    add r5, r0
    mov r1, [r5]
    and r3, 7
    shr r1, r3
    and r1, 15
    cmp r1, 5
    jnz nexts
    mov r3, r2
    add r3, 13
    mov r5, r3
    shr r5, 3
    add r5, r0
    and r3, 7
    mov r1, [r5]
    mov r2, r1
    shr r1, r3
    and r1, 0xFFFFF
    sub r1, r6
    and r1, 0xFFFFF
    shl r1, r3
    push r1
    mov r1, 0xFFFFF
    shl r1, r3
    not r1
    and r2, r1
    pop r1
    or r2, r1
    mov [r5], r2
nexts:
    inc [0x3D004]
    jmp slot
nextb:
    add r0, 16
    inc r6
    jmp bundle
done:
    ret
)";

// Type 6: delta, R0 channels.
const char* const kDeltaFilterSource = R"(
    mov [0x3C020], r4
    cmp r4, 0x1E000
    jae done
    mov r1, 0
    mov r2, 0
    mov r6, r4
    add r6, r4
chan:
    cmp r2, r0
    jae done
    cmp r2, r4
    jae done
    mov r5, 0
    mov r3, r4
    add r3, r2
inner:
    cmp r3, r6
    jae nextc
    sub.b r5, [r1]
    inc r1
    mov.b [r3], r5
    add r3, r0
    jmp inner
nextc:
    inc r2
    jmp chan
done:
    ret
)";

// Type 4: RGB, R0 width + 3, R1 position of red.
const char* const kRgbFilterSource = R"(
    mov [0x3C020], r4
    cmp r4, 0x1E000
    jae done
    sub r0, 3
    mov [0x3D000], r0
    mov [0x3D004], r1
    mov r1, 0
    mov r2, 0
chan:
    cmp r2, 3
    jae green
    mov r5, 0
    mov r3, r2
pix:
    cmp r3, r4
    jae nextc
    mov r6, r3
    sub r6, [0x3D000]
    js nopred
    cmp r6, 3
    jb nopred
    add r6, r4
    movzx r0, [r6]
    mov [0x3D008], r0
    movzx r0, [r6-3]
    mov [0x3D00C], r0
    mov r6, r5
    add r6, [0x3D008]
    sub r6, [0x3D00C]
    mov r0, r6
    sub r0, r5
    call abs0
    mov [0x3D010], r0
    mov r0, r6
    sub r0, [0x3D008]
    call abs0
    mov [0x3D014], r0
    mov r0, r6
    sub r0, [0x3D00C]
    call abs0
    mov r6, [0x3D010]
    cmp r6, [0x3D014]
    ja notprev
    cmp r6, r0
    ja notprev
    mov r0, r5
    jmp have
notprev:
    mov r6, [0x3D014]
    cmp r6, r0
    ja upleft
    mov r0, [0x3D008]
    jmp have
upleft:
    mov r0, [0x3D00C]
    jmp have
nopred:
    mov r0, r5
have:
    sub.b r0, [r1]
    inc r1
    movzx r5, r0
    mov r6, r4
    add r6, r3
    mov.b [r6], r5
    add r3, 3
    jmp pix
nextc:
    inc r2
    jmp chan
green:
    cmp r4, 3
    jb done
    mov r3, [0x3D004]
    mov r6, r4
    sub r6, 2
gl:
    cmp r3, r6
    jae done
    mov r0, r4
    add r0, r3
    movzx r1, [r0+1]
    add.b [r0], r1
    add.b [r0+2], r1
    add r3, 3
    jmp gl
done:
    ret
abs0:
    test r0, r0
    jns absdone
    neg r0
absdone:
    ret
)";

// Type 5: audio, R0 channels.  Variables: 0x3D000 prevByte, 04 prevDelta,
// 08 D1, 0C D2, 10 D3, 14 K1, 18 K2, 1C K3, 20-38 the seven sums, 3C n.
const char* const kAudioFilterSource = R"(
    mov [0x3C020], r4
    cmp r4, 0x1E000
    jae done
    mov r1, 0
    mov r2, 0
chan:
    cmp r2, r0
    jae done
    cmp r2, r4
    jae done
    mov r3, 0x3D000
clr:
    mov [r3], 0
    add r3, 4
    cmp r3, 0x3D040
    jb clr
    mov r3, r2
sample:
    cmp r3, r4
    jae nextc
    mov r5, [0x3D00C]
    mov [0x3D010], r5
    mov r5, [0x3D004]
    sub r5, [0x3D008]
    mov [0x3D00C], r5
    mov r5, [0x3D004]
    mov [0x3D008], r5
    mov r5, [0x3D000]
    shl r5, 3
    mov r6, [0x3D014]
    mul r6, [0x3D008]
    add r5, r6
    mov r6, [0x3D018]
    mul r6, [0x3D00C]
    add r5, r6
    mov r6, [0x3D01C]
    mul r6, [0x3D010]
    add r5, r6
    shr r5, 3
    and r5, 0xFF
    movzx r6, [r1]
    inc r1
    sub r5, r6
    push r6
    mov r6, r4
    add r6, r3
    mov.b [r6], r5
    mov r6, r5
    sub r6, [0x3D000]
    movsx r6, r6
    mov [0x3D004], r6
    mov [0x3D000], r5
    pop r6
    movsx r6, r6
    shl r6, 3
    mov r5, r6
    call abs5
    add [0x3D020], r5
    mov r5, r6
    sub r5, [0x3D008]
    call abs5
    add [0x3D024], r5
    mov r5, r6
    add r5, [0x3D008]
    call abs5
    add [0x3D028], r5
    mov r5, r6
    sub r5, [0x3D00C]
    call abs5
    add [0x3D02C], r5
    mov r5, r6
    add r5, [0x3D00C]
    call abs5
    add [0x3D030], r5
    mov r5, r6
    sub r5, [0x3D010]
    call abs5
    add [0x3D034], r5
    mov r5, r6
    add r5, [0x3D010]
    call abs5
    add [0x3D038], r5
    test [0x3D03C], 31
    jnz skipk
    mov r5, [0x3D020]
    mov r6, 0
    cmp [0x3D024], r5
    jae m2
    mov r5, [0x3D024]
    mov r6, 1
m2:
    cmp [0x3D028], r5
    jae m3
    mov r5, [0x3D028]
    mov r6, 2
m3:
    cmp [0x3D02C], r5
    jae m4
    mov r5, [0x3D02C]
    mov r6, 3
m4:
    cmp [0x3D030], r5
    jae m5
    mov r5, [0x3D030]
    mov r6, 4
m5:
    cmp [0x3D034], r5
    jae m6
    mov r5, [0x3D034]
    mov r6, 5
m6:
    cmp [0x3D038], r5
    jae m7
    mov r5, [0x3D038]
    mov r6, 6
m7:
    mov r5, 0x3D020
clrd:
    mov [r5], 0
    add r5, 4
    cmp r5, 0x3D03C
    jb clrd
    cmp r6, 1
    jnz a2
    mov r5, [0x3D014]
    add r5, 16
    js skipk
    dec [0x3D014]
    jmp skipk
a2:
    cmp r6, 2
    jnz a3
    mov r5, [0x3D014]
    sub r5, 16
    jns skipk
    inc [0x3D014]
    jmp skipk
a3:
    cmp r6, 3
    jnz a4
    mov r5, [0x3D018]
    add r5, 16
    js skipk
    dec [0x3D018]
    jmp skipk
a4:
    cmp r6, 4
    jnz a5
    mov r5, [0x3D018]
    sub r5, 16
    jns skipk
    inc [0x3D018]
    jmp skipk
a5:
    cmp r6, 5
    jnz a6
    mov r5, [0x3D01C]
    add r5, 16
    js skipk
    dec [0x3D01C]
    jmp skipk
a6:
    cmp r6, 6
    jnz skipk
    mov r5, [0x3D01C]
    sub r5, 16
    jns skipk
    inc [0x3D01C]
skipk:
    inc [0x3D03C]
    add r3, r0
    jmp sample
nextc:
    inc r2
    jmp chan
done:
    ret
abs5:
    test r5, r5
    jns a5done
    neg r5
a5done:
    ret
)";

// Type 7: upper case.
const char* const kUpperCaseFilterSource = R"(
    cmp r4, 0x1E000
    jae done
    mov r0, 0
    mov r1, r4
loop:
    cmp r0, r4
    jae fin
    movzx r2, [r0]
    inc r0
    cmp r2, 2
    jnz store
    movzx r2, [r0]
    inc r0
    cmp r2, 2
    jz store
    sub r2, 32
store:
    mov.b [r1], r2
    inc r1
    jmp loop
fin:
    sub r1, r4
    mov [0x3C01C], r1
    mov [0x3C020], r4
done:
    ret
)";
