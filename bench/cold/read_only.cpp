// What a cold start cannot go below: a program that only reads the two
// files of the installation, named on the command line, whole.
#include <cstdio>

namespace {

bool ReadWhole(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[4096];
  while (std::fread(buffer, 1, sizeof buffer, file) == sizeof buffer) {
  }
  const bool read = std::ferror(file) == 0;
  std::fclose(file);
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  return ReadWhole(argv[1]) && ReadWhole(argv[2]) ? 0 : 1;
}
