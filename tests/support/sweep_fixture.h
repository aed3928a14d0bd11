// The tree and patch that the fault and kill sweeps run over: every kind of
// change at once. A file rebuilt through two chain steps (the folder holds the
// first of its two old versions), one rebuilt from its second old version, a
// stored file that replaces an old one, stored files that are new (one in two
// folders that do not exist yet), two removals (one empties its folder), and a
// file the patch does not name.
//
// A sweep sorts the folder after each run: the old tree exactly, the new tree
// with the backup folder exactly, or anything else.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "maker/format/script_writer.h"
#include "tests/support/patch_builder.h"
#include "tests/support/temp_folder.h"

namespace ztx::testing {

// Files by path (with '/'), folders as "<folder>": what Snapshot gives.
using Tree = std::map<std::string, std::string>;

struct SweepFixture {
  static constexpr char kBackup[] = "BACKUP";
  static inline const std::string kAppV1 = "the program, version one, with its code and its tables";
  static inline const std::string kAppV2 = "the program, version two, with its code and better tables";
  static inline const std::string kAppNew = "the program, version three, with new code and better tables";
  static inline const std::string kTableV1 = "a table: 1 2 3";
  static inline const std::string kTableV2 = "a table: 1 2 3 4 5";
  static inline const std::string kTableNew = "a table: 1 2 3 5 8 13 21";

  static GroupWriter Patch() {
    GroupWriter g(kBackup);
    g.File(ChainRecord("app.exe", {kAppV1, kAppV2}, kAppNew));
    g.File(ChainRecord("data\\table.dat", {kTableV1, kTableV2}, kTableNew));
    g.StoredFile("data\\added.txt", "new in version three");
    g.StoredFile("lib\\util.dll", "util, stored whole, new");
    g.StoredFile("newdir\\deep\\fresh.dll", "a new file in new folders");
    g.RemoveFile("old.txt");
    g.RemoveFile("docs\\only.txt");
    return g;
  }

  static Tree Old() {
    return {{"app.exe", kAppV1},
            {"data", "<folder>"},
            {"data/table.dat", kTableV2},
            {"docs", "<folder>"},
            {"docs/only.txt", "the only file of its folder, dropped"},
            {"keep.txt", "a file the patch does not name"},
            {"lib", "<folder>"},
            {"lib/util.dll", "util, old"},
            {"old.txt", "dropped by version three"}};
  }

  // The new tree, with the old files in the backup folder.
  static Tree New() {
    const Tree old = Old();
    Tree t = {{"app.exe", kAppNew},
              {"data", "<folder>"},
              {"data/added.txt", "new in version three"},
              {"data/table.dat", kTableNew},
              {"keep.txt", old.at("keep.txt")},
              {"lib", "<folder>"},
              {"lib/util.dll", "util, stored whole, new"},
              {"newdir", "<folder>"},
              {"newdir/deep", "<folder>"},
              {"newdir/deep/fresh.dll", "a new file in new folders"}};
    for (const char* folder : {"", "/data", "/docs", "/lib"}) t[std::string(kBackup) + folder] = "<folder>";
    for (const char* moved : {"app.exe", "data/table.dat", "docs/only.txt", "lib/util.dll", "old.txt"}) {
      t[std::string(kBackup) + "/" + moved] = old.at(moved);
    }
    return t;
  }

  // The old tree, fresh, at `root`.
  static void Reset(const std::filesystem::path& root) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (const auto& [name, content] : Old()) {
      if (content == "<folder>") {
        std::filesystem::create_directories(root / name);
      } else {
        std::ofstream(root / name, std::ios::binary) << content;
      }
    }
  }

  enum class State { kOld, kNew, kOther };
  static State StateOf(const std::filesystem::path& root) {
    const Tree t = Snapshot(root);
    return t == Old() ? State::kOld : t == New() ? State::kNew : State::kOther;
  }

  // The new tree, where runs before left more in the backup folder: the
  // version that a failed run had put in place goes aside when a rerun puts
  // the same file in again (a stored file is never compared with the file it
  // replaces).
  static bool IsNewAfterReruns(const std::filesystem::path& root) {
    Tree t = Snapshot(root);
    const Tree expected = New(), old = Old();
    const std::string prefix = std::string(kBackup) + "/";
    for (auto it = t.begin(); it != t.end();) {
      const std::string name = it->first.rfind(prefix, 0) == 0 ? it->first.substr(prefix.size()) : "";
      const bool extra_version = !name.empty() && !expected.count(it->first) && expected.count(name) &&
                                 it->second == expected.at(name);
      const bool extra_folder = !name.empty() && !expected.count(it->first) && it->second == "<folder>" &&
                                expected.count(name);
      it = extra_version || extra_folder ? t.erase(it) : std::next(it);
    }
    return t == expected;
  }

  // How a tree differs from the old and the new tree: the entries that are
  // not as in the nearer of the two.
  static std::string Difference(const std::filesystem::path& root) {
    const Tree t = Snapshot(root);
    std::string best;
    for (const Tree& expected : {Old(), New()}) {
      std::string d;
      for (const auto& [name, content] : t) {
        if (!expected.count(name)) d += " +" + name;
        else if (expected.at(name) != content) d += " ~" + name;
      }
      for (const auto& [name, content] : expected) {
        if (!t.count(name)) d += " -" + name;
      }
      if (best.empty() || d.size() < best.size()) best = d;
    }
    return best;
  }

  // Nothing lost: every old file is whole at its place or in the backup folder,
  // and every file at a place of the patch is whole, old or new.
  static std::string LostOrPartial(const std::filesystem::path& root) {
    const Tree t = Snapshot(root), old = Old(), now = New();
    auto at = [&](const std::string& name) { return t.count(name) ? t.at(name) : std::string("<missing>"); };
    for (const auto& [name, content] : old) {
      if (content == "<folder>") continue;
      if (at(name) != content && at(std::string(kBackup) + "/" + name) != content) return name + " lost";
    }
    for (const auto& [name, content] : t) {
      if (name.rfind(kBackup, 0) == 0 || name.find(".TMP") != std::string::npos || content == "<folder>") continue;
      if ((!old.count(name) || content != old.at(name)) && (!now.count(name) || content != now.at(name))) {
        return name + " is neither its old nor its new version";
      }
    }
    return "";
  }
};

}  // namespace ztx::testing
