/*
 * Implements AES-128 block encryption and decryption and CBC chaining over whole 16-byte blocks,
 * using either lookup tables or the AesHardware routines. BuildTables fills the shared tables once
 * from GF(2^8) arithmetic and detects the hardware. Every constructor and entry point calls it
 * first, so the tables exist before any key is expanded. Init copies the vector into chainBlock
 * and expands the key into 11 round keys; the CBC routines write the last ciphertext block back to
 * chainBlock, so the next call continues the same stream.
 */
#include "crypt/aes.h"

#include <cstring>

#include "crypt/aes_internal.h"

namespace {

// Process-wide tables, computed once from GF(2^8) arithmetic (polynomial
// 0x11B).  sbox[0] is 0x63 once they are built and 0 before.
uint8_t sbox[256];
// The inverse permutation of sbox. It is filled from the local copy inside BuildTables, so it is
// complete before sbox[0] marks the tables ready.
uint8_t invSbox[256];
// Successive doublings of 1 under Xtime. ExpandKey reads only entries 0..9, one for each i / 4 - 1
// with i from 4 to 40.
uint8_t roundConstants[30];
// Column tables, columns packed little-endian (row 0 in the low byte).
// td0[x] holds InvMixColumns of (InvSubBytes(x), 0, 0, 0); td1..td3 are its
// byte rotations for the other rows.  te0..te3 are the same for encryption.
uint32_t td0[256], td1[256], td2[256], td3[256];
uint32_t te0[256], te1[256], te2[256], te3[256];
// gfPow[i] is 3 to the power i for i in 0..254, and gfLog is its inverse. gfLog[0] is never set,
// because p is never 0, so every caller must treat a zero operand apart.
uint8_t gfLog[256];
uint8_t gfPow[255];

// hardwareAvailable is set once by detection. hardwareEnabled is what the CBC routines read, and
// AesUseHardware can turn it off.
bool hardwareAvailable = false;
bool hardwareEnabled = false;

// Called only with n of 8, 16 and 24, so the right shift stays below 32.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

uint8_t GfMul(uint8_t a, uint8_t b) {
  if (a == 0 || b == 0) return 0;
  // The sum of two logarithms reaches at most 508, and % 255 brings it back into gfPow's range.
  return gfPow[(gfLog[a] + gfLog[b]) % 255];
}

// Multiplies by 2 modulo 0x11B: when the top bit shifts out, xor with 0x1B reduces the result,
// e.g. 0x80 gives 0x1B.
inline uint8_t Xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

void BuildTables() {
  // Repeated calls return here once sbox[0] has been set at the very end.
  if (sbox[0] == 0x63) return;
  // Powers of the generator 3 and their logarithms.
  uint8_t p = 1;
  for (int i = 0; i < 255; i++) {
    gfPow[i] = p;
    gfLog[p] = uint8_t(i);
    // p ^ 2p is 3p, so p walks through the powers of the generator 3, which visits all 255 nonzero
    // values exactly once.
    p = uint8_t(p ^ Xtime(p));
  }
  uint8_t rc = 1;
  for (int i = 0; i < 30; i++) {
    roundConstants[i] = rc;
    rc = Xtime(rc);
  }
  // S-box: the affine map (constant 0x63) of the multiplicative inverse.  It
  // is built in a local copy so that sbox[0] changes only at the very end.
  uint8_t box[256];
  for (int x = 0; x < 256; x++) {
    // The inverse of x is 3 to the power 255 - log x. The % 255 turns x = 1 (log 0) into index 0.
    // The value 0 has no inverse and maps to 0.
    uint8_t inv = x == 0 ? 0 : gfPow[(255 - gfLog[x]) % 255];
    uint8_t s = inv;
    uint8_t r = inv;
    // The affine map: s is the inverse xored with its four left rotations. For x = 0 this gives 0
    // ^ 0x63, the value the readiness test checks.
    for (int k = 0; k < 4; k++) {
      r = uint8_t((r << 1) | (r >> 7));
      s ^= r;
    }
    box[x] = uint8_t(s ^ 0x63);
  }
  for (int x = 0; x < 256; x++) invSbox[box[x]] = uint8_t(x);
  for (int x = 0; x < 256; x++) {
    const uint8_t y = invSbox[x];
    // Row 0 (the low byte) holds y times 0x0E, then 0x09, 0x0D and 0x0B for rows 1 to 3. This is
    // InvMixColumns applied to a column with y in row 0.
    const uint32_t d = uint32_t(GfMul(y, 0x0E)) | (uint32_t(GfMul(y, 0x09)) << 8) |
                       (uint32_t(GfMul(y, 0x0D)) << 16) | (uint32_t(GfMul(y, 0x0B)) << 24);
    td0[x] = d;
    td1[x] = Rotl(d, 8);
    td2[x] = Rotl(d, 16);
    td3[x] = Rotl(d, 24);
    const uint8_t s = box[x];
    // Rows 0 to 3 hold 2s, s, s and 3s, which is MixColumns applied to a column with s in row 0.
    const uint32_t e = uint32_t(Xtime(s)) | (uint32_t(s) << 8) | (uint32_t(s) << 16) |
                       (uint32_t(uint8_t(Xtime(s) ^ s)) << 24);
    te0[x] = e;
    te1[x] = Rotl(e, 8);
    te2[x] = Rotl(e, 16);
    te3[x] = Rotl(e, 24);
  }
  // Detection runs inside the once-only guard, so it runs at most once after the tables are first
  // built.
  hardwareAvailable = AesHardwareDetect();
  hardwareEnabled = hardwareAvailable;
  // Written last: sbox[0] becoming 0x63 marks that everything is ready.
  memcpy(sbox + 1, box + 1, 255);
  sbox[0] = box[0];
}

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void ExpandKey(const uint8_t key[16], uint8_t roundKeys[11][16]) {
  uint8_t* w = &roundKeys[0][0];  // 44 words of 4 bytes, round key r = words 4r..4r+3
  memcpy(w, key, 16);
  for (int i = 4; i < 44; i++) {
    uint8_t t[4] = {w[4 * i - 4], w[4 * i - 3], w[4 * i - 2], w[4 * i - 1]};
    // Every fourth word is rotated by one byte, substituted through sbox, and xored with the round
    // constant in its first byte. first saves t[0] before t[0] is overwritten.
    if (i % 4 == 0) {
      const uint8_t first = t[0];
      t[0] = uint8_t(sbox[t[1]] ^ roundConstants[i / 4 - 1]);
      t[1] = sbox[t[2]];
      t[2] = sbox[t[3]];
      t[3] = sbox[first];
    }
    // 4 * i - 16 is the word four positions back, one round key earlier.
    for (int b = 0; b < 4; b++) w[4 * i + b] = uint8_t(w[4 * i - 16 + b] ^ t[b]);
  }
}

// Slow byte-wise GfMul is enough here, since AesInit runs it only on round keys 1..9.
void InvMixColumns(uint8_t block[16]) {
  for (int c = 0; c < 4; c++) {
    uint8_t* a = block + 4 * c;
    const uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    a[0] = uint8_t(GfMul(a0, 14) ^ GfMul(a1, 11) ^ GfMul(a2, 13) ^ GfMul(a3, 9));
    a[1] = uint8_t(GfMul(a0, 9) ^ GfMul(a1, 14) ^ GfMul(a2, 11) ^ GfMul(a3, 13));
    a[2] = uint8_t(GfMul(a0, 13) ^ GfMul(a1, 9) ^ GfMul(a2, 14) ^ GfMul(a3, 11));
    a[3] = uint8_t(GfMul(a0, 11) ^ GfMul(a1, 13) ^ GfMul(a2, 9) ^ GfMul(a3, 14));
  }
}

// Round keys as words, in the order the rounds use them.
struct RoundWords {
  uint32_t k[44];
};

// Each word holds one column with row 0 in the low byte, the layout the td and te tables assume.
inline void LoadRoundWords(const uint8_t roundKeys[11][16], RoundWords* rw) {
  for (int i = 0; i < 44; i++) rw->k[i] = LoadLe32(&roundKeys[0][0] + 4 * i);
}

// Equivalent inverse cipher on one block held as four column words.
inline void DecryptWords(const RoundWords& rw, uint32_t s[4]) {
  const uint32_t* k = rw.k;
  // Begins with the last round key k[40..43] and runs rounds 9 down to 1. The td tables fold
  // InvSubBytes and InvMixColumns into each lookup, which is why AesInit must already have passed
  // round keys 1..9 through InvMixColumns. The final step uses bare invSbox bytes and k[0..3],
  // with no mixing.
  uint32_t s0 = s[0] ^ k[40], s1 = s[1] ^ k[41], s2 = s[2] ^ k[42], s3 = s[3] ^ k[43];
  for (int r = 9; r >= 1; r--) {
    const uint32_t* rk = k + 4 * r;
    // InvShiftRows: row i of column c comes from column c - i.
    const uint32_t t0 = td0[s0 & 0xFF] ^ td1[(s3 >> 8) & 0xFF] ^ td2[(s2 >> 16) & 0xFF] ^ td3[s1 >> 24] ^ rk[0];
    const uint32_t t1 = td0[s1 & 0xFF] ^ td1[(s0 >> 8) & 0xFF] ^ td2[(s3 >> 16) & 0xFF] ^ td3[s2 >> 24] ^ rk[1];
    const uint32_t t2 = td0[s2 & 0xFF] ^ td1[(s1 >> 8) & 0xFF] ^ td2[(s0 >> 16) & 0xFF] ^ td3[s3 >> 24] ^ rk[2];
    const uint32_t t3 = td0[s3 & 0xFF] ^ td1[(s2 >> 8) & 0xFF] ^ td2[(s1 >> 16) & 0xFF] ^ td3[s0 >> 24] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  s[0] = (uint32_t(invSbox[s0 & 0xFF]) | (uint32_t(invSbox[(s3 >> 8) & 0xFF]) << 8) |
          (uint32_t(invSbox[(s2 >> 16) & 0xFF]) << 16) | (uint32_t(invSbox[s1 >> 24]) << 24)) ^ k[0];
  s[1] = (uint32_t(invSbox[s1 & 0xFF]) | (uint32_t(invSbox[(s0 >> 8) & 0xFF]) << 8) |
          (uint32_t(invSbox[(s3 >> 16) & 0xFF]) << 16) | (uint32_t(invSbox[s2 >> 24]) << 24)) ^ k[1];
  s[2] = (uint32_t(invSbox[s2 & 0xFF]) | (uint32_t(invSbox[(s1 >> 8) & 0xFF]) << 8) |
          (uint32_t(invSbox[(s0 >> 16) & 0xFF]) << 16) | (uint32_t(invSbox[s3 >> 24]) << 24)) ^ k[2];
  s[3] = (uint32_t(invSbox[s3 & 0xFF]) | (uint32_t(invSbox[(s2 >> 8) & 0xFF]) << 8) |
          (uint32_t(invSbox[(s1 >> 16) & 0xFF]) << 16) | (uint32_t(invSbox[s0 >> 24]) << 24)) ^ k[3];
}

inline void EncryptWords(const RoundWords& rw, uint32_t s[4]) {
  const uint32_t* k = rw.k;
  // Mirrors DecryptWords: k[0..3] first, te lookups for rounds 1 to 9, then a last round of plain
  // sbox bytes with k[40..43], since the final round has no MixColumns.
  uint32_t s0 = s[0] ^ k[0], s1 = s[1] ^ k[1], s2 = s[2] ^ k[2], s3 = s[3] ^ k[3];
  for (int r = 1; r <= 9; r++) {
    const uint32_t* rk = k + 4 * r;
    // ShiftRows: row i of column c comes from column c + i.
    const uint32_t t0 = te0[s0 & 0xFF] ^ te1[(s1 >> 8) & 0xFF] ^ te2[(s2 >> 16) & 0xFF] ^ te3[s3 >> 24] ^ rk[0];
    const uint32_t t1 = te0[s1 & 0xFF] ^ te1[(s2 >> 8) & 0xFF] ^ te2[(s3 >> 16) & 0xFF] ^ te3[s0 >> 24] ^ rk[1];
    const uint32_t t2 = te0[s2 & 0xFF] ^ te1[(s3 >> 8) & 0xFF] ^ te2[(s0 >> 16) & 0xFF] ^ te3[s1 >> 24] ^ rk[2];
    const uint32_t t3 = te0[s3 & 0xFF] ^ te1[(s0 >> 8) & 0xFF] ^ te2[(s1 >> 16) & 0xFF] ^ te3[s2 >> 24] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  s[0] = (uint32_t(sbox[s0 & 0xFF]) | (uint32_t(sbox[(s1 >> 8) & 0xFF]) << 8) |
          (uint32_t(sbox[(s2 >> 16) & 0xFF]) << 16) | (uint32_t(sbox[s3 >> 24]) << 24)) ^ k[40];
  s[1] = (uint32_t(sbox[s1 & 0xFF]) | (uint32_t(sbox[(s2 >> 8) & 0xFF]) << 8) |
          (uint32_t(sbox[(s3 >> 16) & 0xFF]) << 16) | (uint32_t(sbox[s0 >> 24]) << 24)) ^ k[41];
  s[2] = (uint32_t(sbox[s2 & 0xFF]) | (uint32_t(sbox[(s3 >> 8) & 0xFF]) << 8) |
          (uint32_t(sbox[(s0 >> 16) & 0xFF]) << 16) | (uint32_t(sbox[s1 >> 24]) << 24)) ^ k[42];
  s[3] = (uint32_t(sbox[s3 & 0xFF]) | (uint32_t(sbox[(s0 >> 8) & 0xFF]) << 8) |
          (uint32_t(sbox[(s1 >> 16) & 0xFF]) << 16) | (uint32_t(sbox[s2 >> 24]) << 24)) ^ k[43];
}

}  // namespace

AesDecryptor::AesDecryptor() { BuildTables(); }

AesEncryptor::AesEncryptor() { BuildTables(); }

// Only kAesDecrypt transforms the schedule. Any other direction keeps the keys exactly as
// ExpandKey produced them.
void AesInit(AesDecryptor* aes, int direction, const uint8_t key[16], const uint8_t iv[16]) {
  BuildTables();
  aes->direction = direction;
  memcpy(aes->chainBlock, iv, 16);
  ExpandKey(key, aes->roundKeys);
  if (direction == kAesDecrypt) {
    for (int r = 1; r <= 9; r++) InvMixColumns(aes->roundKeys[r]);
  }
}

// The whole block is loaded into s before anything is stored, so out may be in.
void AesDecryptBlock(AesDecryptor* aes, const uint8_t in[16], uint8_t out[16]) {
  RoundWords rw;
  LoadRoundWords(aes->roundKeys, &rw);
  uint32_t s[4] = {LoadLe32(in), LoadLe32(in + 4), LoadLe32(in + 8), LoadLe32(in + 12)};
  DecryptWords(rw, s);
  for (int c = 0; c < 4; c++) StoreLe32(out + 4 * c, s[c]);
}

int64_t AesCbcDecrypt(AesDecryptor* aes, const uint8_t* in, int64_t count, uint8_t* out) {
  // Trailing bytes are ignored: a count of 40 processes 2 blocks and returns 32.
  if (in == nullptr || count <= 0) return 0;
  const int64_t blocks = count / 16;
  if (blocks == 0) return 0;
  if (hardwareEnabled) {
    // The round keys are passed as stored, so for kAesDecrypt they are in the InvMixColumns form.
    AesHardwareCbcDecrypt(aes->roundKeys, aes->chainBlock, in, out, blocks);
    return blocks * 16;
  }
  RoundWords rw;
  LoadRoundWords(aes->roundKeys, &rw);
  uint32_t chain[4] = {LoadLe32(aes->chainBlock), LoadLe32(aes->chainBlock + 4), LoadLe32(aes->chainBlock + 8),
                       LoadLe32(aes->chainBlock + 12)};
  // Each ciphertext block is read whole before its plaintext is stored, so
  // out may be in.
  for (int64_t b = 0; b < blocks; b++, in += 16, out += 16) {
    const uint32_t c[4] = {LoadLe32(in), LoadLe32(in + 4), LoadLe32(in + 8), LoadLe32(in + 12)};
    uint32_t s[4] = {c[0], c[1], c[2], c[3]};
    DecryptWords(rw, s);
    for (int i = 0; i < 4; i++) {
      // Each plaintext block is the decrypted block xored with the previous ciphertext block. For
      // the first block, that is the vector or the chain left by the last call.
      StoreLe32(out + 4 * i, s[i] ^ chain[i]);
      chain[i] = c[i];
    }
  }
  // The last ciphertext block becomes the chaining value, so a later call decrypts the next piece
  // as if the stream were unbroken.
  for (int i = 0; i < 4; i++) StoreLe32(aes->chainBlock + 4 * i, chain[i]);
  return blocks * 16;
}

int64_t AesDecryptInPlace(AesDecryptor* aes, uint8_t* buffer, int64_t count) {
  return AesCbcDecrypt(aes, buffer, count, buffer);
}

// There is no direction field, so the schedule stays plain, as EncryptWords expects.
void AesEncryptorInit(AesEncryptor* aes, const uint8_t key[16], const uint8_t iv[16]) {
  BuildTables();
  memcpy(aes->chainBlock, iv, 16);
  ExpandKey(key, aes->roundKeys);
}

void AesEncryptBlock(AesEncryptor* aes, const uint8_t in[16], uint8_t out[16]) {
  RoundWords rw;
  LoadRoundWords(aes->roundKeys, &rw);
  uint32_t s[4] = {LoadLe32(in), LoadLe32(in + 4), LoadLe32(in + 8), LoadLe32(in + 12)};
  EncryptWords(rw, s);
  for (int c = 0; c < 4; c++) StoreLe32(out + 4 * c, s[c]);
}

int64_t AesCbcEncrypt(AesEncryptor* aes, const uint8_t* in, int64_t count, uint8_t* out) {
  if (in == nullptr || count <= 0) return 0;
  const int64_t blocks = count / 16;
  if (blocks == 0) return 0;
  if (hardwareEnabled) {
    AesHardwareCbcEncrypt(aes->roundKeys, aes->chainBlock, in, out, blocks);
    return blocks * 16;
  }
  RoundWords rw;
  LoadRoundWords(aes->roundKeys, &rw);
  uint32_t chain[4] = {LoadLe32(aes->chainBlock), LoadLe32(aes->chainBlock + 4), LoadLe32(aes->chainBlock + 8),
                       LoadLe32(aes->chainBlock + 12)};
  for (int64_t b = 0; b < blocks; b++, in += 16, out += 16) {
    // The plaintext block is xored into the previous ciphertext and encrypted in place. The result
    // is both the output block and the next chaining value, and the input is read before the
    // output is written, so out may equal in.
    for (int i = 0; i < 4; i++) chain[i] ^= LoadLe32(in + 4 * i);
    EncryptWords(rw, chain);
    for (int i = 0; i < 4; i++) StoreLe32(out + 4 * i, chain[i]);
  }
  for (int i = 0; i < 4; i++) StoreLe32(aes->chainBlock + 4 * i, chain[i]);
  return blocks * 16;
}

bool AesHardwareAvailable() {
  BuildTables();
  return hardwareAvailable;
}

bool AesUseHardware(bool enable) {
  BuildTables();
  const bool previous = hardwareEnabled;
  // Asking for hardware where detection found none leaves the table path in use.
  hardwareEnabled = enable && hardwareAvailable;
  return previous;
}
