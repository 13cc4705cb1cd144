// The numeric table (tools/numcheck/numeric_rows.h) on the build it is compiled for: a row that
// differs prints what it got and what the design gives. The last line is
// "numcheck: N rows, N failed".
#include <cstdio>

#include "tools/numcheck/numeric_rows.h"

namespace {

int rows = 0;
int failed = 0;

template <typename Row, size_t N>
void RunAll(const Row (&table)[N]) {
  for (const Row& row : table) {
    ++rows;
    char why[256];
    if (!numericrows::Check(row, why, sizeof why)) {
      ++failed;
      std::printf("FAIL %s\n", why);
    }
  }
}

}  // namespace

int main() {
  RunAll(numericrows::kGainRows);
  RunAll(numericrows::kRealRows);
  RunAll(numericrows::kTextRows);
  std::printf("numcheck: %d rows, %d failed\n", rows, failed);
  return failed == 0 ? 0 : 1;
}
