// includecheck: fails when a file includes one of a folder that stands
// above its own in the layer order, or when includes form a loop.
//
//   includecheck SOURCE_DIR [LAYER_FILE]
//
// The layer file (default SOURCE_DIR/tools/layers.txt) lists folders from
// the lowest layer up, one per line; '#' starts a comment. A line
// "FOLDER ... never FOLDER ..." closes the folders after "never" to those
// in front of it, although they stand below them. Every
// `#include "..."` of the .h and .cpp files below the listed folders is
// read; a name is resolved against SOURCE_DIR. Each problem is printed as
// file:line: message; the exit code is 1 when there is any.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Include {
  std::string target;  // relative to the source directory
  int line;
};

// The folders after "never" are closed to the folders in front of it.
struct ClosedFolders {
  std::vector<std::string> includers;
  std::vector<std::string> closed;
};

struct Layers {
  std::vector<std::string> folders;  // lowest first
  std::vector<ClosedFolders> closures;
};

std::vector<std::string> WordsOf(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    while (word.size() > 1 && word.back() == '/') word.pop_back();
    words.push_back(word);
  }
  return words;
}

// A closure needs folders on both sides of "never".
bool ReadClosure(const std::vector<std::string>& words, Layers& layers) {
  const auto never = std::find(words.begin(), words.end(), "never");
  if (never == words.begin() || never + 1 == words.end()) return false;
  layers.closures.push_back({{words.begin(), never}, {never + 1, words.end()}});
  return true;
}

bool ReadLayers(const fs::path& file, Layers& layers) {
  std::ifstream in(file);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> words = WordsOf(line.substr(0, line.find('#')));
    if (words.empty()) continue;
    if (words.size() == 1) {
      layers.folders.push_back(words.front());
    } else if (!ReadClosure(words, layers)) {
      return false;
    }
  }
  return !layers.folders.empty();
}

bool Holds(const std::string& folder, const std::string& file) {
  return file.size() > folder.size() && file.compare(0, folder.size(), folder) == 0 &&
         file[folder.size()] == '/';
}

// The rank of the nearest listed folder that holds the file.
std::optional<size_t> RankOf(const Layers& layers, const std::string& file) {
  std::optional<size_t> rank;
  size_t longest = 0;
  for (size_t i = 0; i < layers.folders.size(); ++i) {
    const std::string& folder = layers.folders[i];
    if (Holds(folder, file) && folder.size() >= longest) {
      rank = i;
      longest = folder.size();
    }
  }
  return rank;
}

// The closed folder that holds the target, when the file's folder may not include it.
const std::string* ClosedTo(const Layers& layers, const std::string& file,
                            const std::string& target) {
  for (const ClosedFolders& closure : layers.closures) {
    const auto holdsFile = [&](const std::string& folder) { return Holds(folder, file); };
    if (std::none_of(closure.includers.begin(), closure.includers.end(), holdsFile)) continue;
    for (const std::string& folder : closure.closed)
      if (Holds(folder, target)) return &folder;
  }
  return nullptr;
}

std::vector<Include> IncludesOf(const fs::path& file) {
  std::vector<Include> includes;
  std::ifstream in(file);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const auto hash = line.find_first_not_of(" \t");
    if (hash == std::string::npos || line[hash] != '#') continue;
    const auto word = line.find_first_not_of(" \t", hash + 1);
    if (word == std::string::npos || line.compare(word, 7, "include") != 0) continue;
    const auto open = line.find('"', word + 7);
    if (open == std::string::npos) continue;
    const auto close = line.find('"', open + 1);
    if (close == std::string::npos) continue;
    includes.push_back({line.substr(open + 1, close - open - 1), number});
  }
  return includes;
}

// Files and their includes, or modules (x.h with x.cpp) and what they need.
using Graph = std::map<std::string, std::vector<Include>>;

std::string ModuleOf(const std::string& file) { return file.substr(0, file.rfind('.')); }

// A module needs another when one of its files includes one of the other's;
// the line is that of the first such include, kept with its file's name.
struct ModuleEdge {
  std::string file;
  int line;
};

// Depth-first search; a module met again while it is on the path closes a loop.
void FindLoops(const std::map<std::string, std::map<std::string, ModuleEdge>>& needs,
               const std::string& module, std::map<std::string, int>& state,
               std::vector<std::string>& path, int& problems) {
  state[module] = 1;
  path.push_back(module);
  const auto found = needs.find(module);
  if (found != needs.end())
    for (const auto& [other, edge] : found->second) {
      const int seen = state[other];
      if (seen == 0) {
        FindLoops(needs, other, state, path, problems);
      } else if (seen == 1) {
        std::string loop;
        for (auto it = std::find(path.begin(), path.end(), other); it != path.end(); ++it)
          loop += *it + " -> ";
        std::printf("%s:%d: include loop: %s%s\n", edge.file.c_str(), edge.line, loop.c_str(),
                    other.c_str());
        ++problems;
      }
    }
  path.pop_back();
  state[module] = 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: includecheck SOURCE_DIR [LAYER_FILE]\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path layerFile = argc == 3 ? fs::path(argv[2]) : root / "tools/layers.txt";
  Layers layers;
  if (!ReadLayers(layerFile, layers)) {
    std::fprintf(stderr, "includecheck: cannot read the layers from %s\n", layerFile.c_str());
    return 2;
  }

  Graph graph;
  for (const std::string& folder : layers.folders) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root / folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      const auto extension = it->path().extension();
      if (!it->is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
      const std::string relative = fs::relative(it->path(), root).generic_string();
      if (!graph.contains(relative)) graph[relative] = IncludesOf(it->path());
    }
  }

  int problems = 0;
  for (const auto& [file, includes] : graph) {
    const auto rank = RankOf(layers, file);
    for (const Include& include : includes) {
      if (!graph.contains(include.target)) {
        if (fs::exists(root / include.target)) continue;  // outside the listed folders
        std::printf("%s:%d: includes %s, which does not exist\n", file.c_str(), include.line,
                    include.target.c_str());
        ++problems;
        continue;
      }
      const auto targetRank = RankOf(layers, include.target);
      if (rank && targetRank && *targetRank > *rank) {
        std::printf("%s:%d: %s includes %s from %s, a layer above it\n", file.c_str(), include.line,
                    layers.folders[*rank].c_str(), include.target.c_str(),
                    layers.folders[*targetRank].c_str());
        ++problems;
      }
      if (const std::string* closed = ClosedTo(layers, file, include.target)) {
        std::printf("%s:%d: includes %s from %s, which is closed to it\n", file.c_str(),
                    include.line, include.target.c_str(), closed->c_str());
        ++problems;
      }
    }
  }

  // x.h and x.cpp are one module: a loop may run through either.
  std::map<std::string, std::map<std::string, ModuleEdge>> needs;
  for (const auto& [file, includes] : graph)
    for (const Include& include : includes)
      if (graph.contains(include.target) && ModuleOf(include.target) != ModuleOf(file))
        needs[ModuleOf(file)].try_emplace(ModuleOf(include.target), ModuleEdge{file, include.line});
  std::map<std::string, int> state;
  std::vector<std::string> path;
  for (const auto& [module, edges] : needs)
    if (state[module] == 0) FindLoops(needs, module, state, path, problems);

  if (problems == 0) {
    std::printf(
        "includecheck: %zu files, no include above its layer or into a closed folder, no loop\n",
        graph.size());
    return 0;
  }
  return 1;
}
