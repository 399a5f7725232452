// The program's entry. Until the resident start-up exists this only announces itself.
#include <cstdio>

int main() {
  std::puts("Quorvel - Financial calculator (not yet resident)");
  return 0;
}
