/*
 * Turns symbol frequencies into Huffman code lengths and then into canonical codes. LzBuildLengths
 * rebuilds the tree with BuildTree, halving the frequencies until the deepest leaf fits maxLength.
 * LzBuildCodes then numbers the symbols by length the way the decoder does, so the lengths from
 * the first function feed the second.
 */
#include "pack/lz_huffman.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// One Huffman tree by the two-queue method; returns the deepest leaf.
int BuildTree(const uint32_t* freqs, uint32_t n, uint8_t* lengths) {
  struct Node {
    uint64_t freq;
    int parent;
  };
  std::vector<uint32_t> leaves;
  for (uint32_t i = 0; i < n; i++)
    if (freqs[i] != 0) leaves.push_back(i);
  memset(lengths, 0, n);
  if (leaves.empty()) return 0;
  if (leaves.size() == 1) {
    lengths[leaves[0]] = 1;
    return 1;
  }
  // The stable sort keeps equal frequencies in symbol order, so the same input always yields the
  // same lengths.
  std::stable_sort(leaves.begin(), leaves.end(),
                   [&](uint32_t a, uint32_t b) { return freqs[a] < freqs[b]; });
  size_t m = leaves.size();
  std::vector<Node> nodes(2 * m - 1);
  for (size_t i = 0; i < m; i++) nodes[i] = {freqs[leaves[i]], -1};
  size_t leafNext = 0, innerNext = m, innerEnd = m;
  auto takeSmallest = [&]() -> size_t {
    if (leafNext < m && (innerNext >= innerEnd || nodes[leafNext].freq <= nodes[innerNext].freq))
      return leafNext++;
    return innerNext++;
  };
  for (; innerEnd < 2 * m - 1; innerEnd++) {
    size_t a = takeSmallest();
    size_t b = takeSmallest();
    nodes[innerEnd] = {nodes[a].freq + nodes[b].freq, -1};
    nodes[a].parent = int(innerEnd);
    nodes[b].parent = int(innerEnd);
  }
  // Parents come after their children: depths follow from the root down.
  std::vector<int> depth(2 * m - 1, 0);
  int deepest = 0;
  for (size_t i = 2 * m - 1; i-- > 0;) {
    if (nodes[i].parent >= 0) depth[i] = depth[size_t(nodes[i].parent)] + 1;
    if (i < m) {
      lengths[leaves[i]] = uint8_t(depth[i] > 255 ? 255 : depth[i]);
      deepest = std::max(deepest, depth[i]);
    }
  }
  return deepest;
}

}  // namespace

void LzBuildLengths(const uint32_t* freqs, uint32_t n, int maxLength, uint8_t* lengths) {
  std::vector<uint32_t> f(freqs, freqs + n);
  while (BuildTree(f.data(), n, lengths) > maxLength) {
    // Rounding up keeps every used symbol nonzero (1 stays 1), so no symbol loses its code while
    // the spread of frequencies shrinks.
    for (uint32_t i = 0; i < n; i++)
      if (f[i] != 0) f[i] = (f[i] + 1) / 2;
  }
}

void LzBuildCodes(const uint8_t* lengths, uint32_t n, uint16_t* codes) {
  uint32_t count[17] = {};
  for (uint32_t i = 0; i < n; i++) count[lengths[i]]++;
  count[0] = 0;
  uint32_t next[17] = {};
  uint32_t code = 0;
  for (int length = 1; length <= 16; length++) {
    // Example: lengths {2,2,1} give count[1]=1 and count[2]=2, so next[1]=0 and
    // next[2]=(0+1)<<1=2. The lone 1-bit symbol gets code 0, and the other two get 10 and 11.
    code = (code + count[length - 1]) << 1;
    next[length] = code;
  }
  for (uint32_t i = 0; i < n; i++)
    if (lengths[i] != 0) codes[i] = uint16_t(next[lengths[i]]++);
}
