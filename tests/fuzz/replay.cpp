// A fuzz target's entry point run once on each file named on the command line (a
// directory: on every file in it, in name order), without libFuzzer. Linked with a
// target in every build, it keeps the inputs that once broke a target, and the seed
// corpus, as plain tests: a broken invariant stops the process with a trap, a memory
// fault or a sanitizer's report, after the name of the file it was running.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

int main(int argc, char **argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> pliki;
  for (int i = 1; i < argc; ++i) {
    std::error_code blad;
    if (fs::is_directory(argv[i], blad)) {
      std::vector<fs::path> w;
      for (const auto &e : fs::directory_iterator(argv[i]))
        if (e.is_regular_file()) w.push_back(e.path());
      std::sort(w.begin(), w.end());
      pliki.insert(pliki.end(), w.begin(), w.end());
    } else if (fs::is_regular_file(argv[i], blad)) {
      pliki.emplace_back(argv[i]);
    } else {
      std::fprintf(stderr, "replay: %s: no such file or directory\n", argv[i]);
      return 2;
    }
  }
  // Nothing to run is a fault of the test's set-up, not a pass.
  if (pliki.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 2;
  }
  // Read before the target's set-up, which may change the working directory.
  std::vector<std::string> wejscia;
  for (const fs::path &p : pliki) {
    std::ifstream plik(p, std::ios::binary);
    wejscia.emplace_back(std::istreambuf_iterator<char>(plik), std::istreambuf_iterator<char>());
  }
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  for (size_t i = 0; i < pliki.size(); ++i) {
    std::fprintf(stderr, "replay: %s\n", pliki[i].c_str());
    std::fflush(stderr);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(wejscia[i].data()), wejscia[i].size());
  }
  std::printf("replay: %zu inputs, all passed\n", pliki.size());
  return 0;
}
