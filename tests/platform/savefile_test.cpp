// The save file: the target is replaced whole or not at all, keeps its permissions,
// a link stays a link, no temporary file is ever left behind (what a killed save left
// goes at the next save), a new name is claimed only by a whole file, and a target
// that cannot be renamed over is rewritten in place.
#include "platform/savefile/savefile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "tests/common/files.h"
#include "tests/common/spawn.h"
#include "tests/common/tempdir.h"

namespace {

namespace fs = std::filesystem;
using platform::SaveFile;

class SaveFileTest : public ::testing::Test {
 protected:
  SaveFileTest() { path_ = (dir_ / "card.txt").string(); }
  // A test may take the write permission away; the directory goes with it back.
  ~SaveFileTest() override { fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add); }

  static void Put(const std::string &path, const std::string &text) { testcommon::WriteFile(path, text); }
  static std::string Get(const std::string &path) { return testcommon::ReadFile(path); }
  static bool WriteText(SaveFile &f, const std::string &text) {
    return write(f.Fd(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Opens, writes and commits; false (errno kept) at the first step that fails.
  static bool Save(const std::string &path, const std::string &text) {
    SaveFile f(path);
    return f.Open() && WriteText(f, text) && f.Commit();
  }
  std::vector<std::string> Entries(const fs::path &dir) const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Entries() const { return Entries(dir_); }

  testcommon::TempDir tmp_{"morvidt-savefile"};
  fs::path dir_ = tmp_.Path();
  std::string path_;
};

TEST_F(SaveFileTest, ReplacesTheWholeFileKeepingItsPermissions) {
  Put(path_, "an older and longer text");
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  SaveFile f(path_);
  ASSERT_TRUE(f.Open());
  EXPECT_FALSE(f.DirectWrite());
  ASSERT_TRUE(WriteText(f, "new"));
  EXPECT_EQ(Get(path_), "an older and longer text") << "nothing changes before the commit";
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(f.Fd(), -1);
  EXPECT_EQ(Get(path_), "new");
  struct stat after;
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file took the name";
  EXPECT_EQ(Entries(), std::vector<std::string>{"card.txt"});
}

TEST_F(SaveFileTest, ANewFileGetsTheModeLessTheUmask) {
  mode_t mask = umask(0);
  umask(mask);
  SaveFile f(path_, 0644);
  ASSERT_TRUE(f.Open() && WriteText(f, "x") && f.Commit());
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u & ~mask);
}

// Whatever fails, the target is as it was and no temporary file stays.
TEST_F(SaveFileTest, EveryFailureLeavesTheTargetAndNoTemporaryFile) {
  Put(path_, "old");
  {
    SaveFile f(path_);
    ASSERT_TRUE(f.Open() && WriteText(f, "discarded"));
  }  // never committed
  EXPECT_EQ(Get(path_), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"card.txt"});

  SaveFile cancelled(path_);
  ASSERT_TRUE(cancelled.Open() && WriteText(cancelled, "cancelled"));
  cancelled.Cancel();
  EXPECT_FALSE(cancelled.Commit());
  EXPECT_EQ(Get(path_), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"card.txt"});

  // The rename fails: a directory with something in it has taken the name meanwhile.
  const std::string other = (dir_ / "other").string();
  Put(other, "");
  SaveFile late(other);
  ASSERT_TRUE(late.Open() && WriteText(late, "late"));
  ASSERT_EQ(unlink(other.c_str()), 0);
  fs::create_directory(other);
  Put(other + "/inside", "kept");
  errno = 0;
  EXPECT_FALSE(late.Commit());
  EXPECT_NE(errno, 0);
  EXPECT_EQ(Get(other + "/inside"), "kept");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"card.txt", "other"}));

  // Refused at the start: a directory, a file marked read-only (also for the
  // superuser), a directory that is not there.
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  EXPECT_FALSE(Save(path_, "new"));
  EXPECT_EQ(errno, EACCES);
  EXPECT_FALSE(Save(other, "new"));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(Save((dir_ / "none" / "card.txt").string(), "new"));
  EXPECT_EQ(Get(path_), "old");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"card.txt", "other"}));
}

TEST_F(SaveFileTest, ALinkStaysALinkAndItsTargetIsReplaced) {
  fs::create_directory(dir_ / "real");
  const std::string target = (dir_ / "real" / "card.txt").string();
  Put(target, "old");
  // Relative, and in a chain of two.
  fs::create_symlink("real/card.txt", dir_ / "first");
  fs::create_symlink("first", path_);
  SaveFile f(path_);
  ASSERT_TRUE(f.Open() && WriteText(f, "new") && f.Commit());
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_TRUE(fs::is_symlink(dir_ / "first"));
  EXPECT_EQ(Get(target), "new");
  EXPECT_EQ(Entries(dir_ / "real"), std::vector<std::string>{"card.txt"});

  // A link to nothing yet: the file it names is made.
  const std::string dangling = (dir_ / "dangling").string();
  fs::create_symlink("real/made.txt", dangling);
  ASSERT_TRUE(Save(dangling, "made"));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(Get((dir_ / "real" / "made.txt").string()), "made");
}

// A rename would part the name from the file's other names: it is rewritten in place,
// so every name sees the new text.
TEST_F(SaveFileTest, AHardLinkedTargetIsRewrittenInPlace) {
  Put(path_, "a longer old text");
  const std::string second = (dir_ / "second").string();
  ASSERT_EQ(link(path_.c_str(), second.c_str()), 0);
  SaveFile f(path_);
  ASSERT_TRUE(f.Open());
  EXPECT_TRUE(f.DirectWrite());
  ASSERT_TRUE(WriteText(f, "new"));
  EXPECT_EQ(Get(path_), "a longer old text") << "nothing changes before the commit";
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(Get(second), "new");
  EXPECT_EQ(Get(path_), "new");
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);

  // Discarded: untouched.
  {
    SaveFile discarded(second);
    ASSERT_TRUE(discarded.Open() && WriteText(discarded, "discarded"));
  }
  EXPECT_EQ(Get(path_), "new");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"card.txt", "second"}));
}

// A writable file in a directory that the saver may not write: rewritten in place. The
// superuser may write any directory, so there the save runs in a child process as
// nobody.
TEST_F(SaveFileTest, AWritableFileInAReadOnlyDirectoryIsRewrittenInPlace) {
  Put(path_, "old text");
  ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const bool root = geteuid() == 0;
  if (!root) {
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  }
  auto save = [&] {
    bool ok = !root || (setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0);
    SaveFile f(path_);
    return ok && f.Open() && f.DirectWrite() && WriteText(f, "new") && f.Commit();
  };
  if (root) {
    const int status = testcommon::RunInChild([&] { return save() ? 0 : 1; });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  } else {
    EXPECT_TRUE(save());
  }
  EXPECT_EQ(Get(path_), "new");
  EXPECT_EQ(Entries(), std::vector<std::string>{"card.txt"});

  // Not writable itself either: refused.
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  EXPECT_FALSE(Save(path_, "newer"));
  EXPECT_EQ(Get(path_), "new");
}

// A save killed part-way leaves its temporary file; the next save of the same file
// removes it, but not the file of a save still in progress, nor names that are not
// its temporary files.
TEST_F(SaveFileTest, WhatAKilledSaveLeftGoesAtTheNextSave) {
  Put(path_, "old");
  const int status = testcommon::RunInChild([&] {
    SaveFile f(path_);
    if (!f.Open() || !WriteText(f, "cut sh")) return 1;
    kill(getpid(), SIGKILL);
    return 2;
  });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_EQ(Entries().size(), 2u) << "the killed save's temporary file";
  EXPECT_EQ(Get(path_), "old");

  for (const char *name : {"card.txt.bak", "card.txt.1234567", "card.txt.ab-def", "other.txt.abcdef"})
    Put((dir_ / name).string(), "kept");
  SaveFile inProgress(path_);
  ASSERT_TRUE(inProgress.Open() && WriteText(inProgress, "in progress"));

  ASSERT_TRUE(Save(path_, "new"));
  EXPECT_EQ(Get(path_), "new");
  const auto entries = Entries();
  EXPECT_EQ(entries.size(), 6u) << testing::PrintToString(entries);
  ASSERT_TRUE(inProgress.Commit()) << "the save in progress kept its file";
  EXPECT_EQ(Get(path_), "in progress");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"card.txt", "card.txt.1234567", "card.txt.ab-def",
                                                 "card.txt.bak", "other.txt.abcdef"}));
}

// CommitNew never replaces a file: a taken name is refused with what was written kept
// for the next, and the name that is free shows the whole file at once.
TEST_F(SaveFileTest, CommitNewClaimsOnlyAFreeNameAndOnlyWithTheWholeFile) {
  const std::string taken = (dir_ / "card-1.txt").string(), free = (dir_ / "card-2.txt").string();
  Put(taken, "someone else's");
  SaveFile f(path_, 0600);
  ASSERT_TRUE(f.Open() && WriteText(f, "the whole backup"));
  errno = 0;
  EXPECT_FALSE(f.CommitNew(taken));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Get(taken), "someone else's");
  ASSERT_TRUE(f.CommitNew(free));
  EXPECT_EQ(Get(free), "the whole backup");
  struct stat st;
  ASSERT_EQ(stat(free.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"card-1.txt", "card-2.txt"}));
  EXPECT_FALSE(f.CommitNew((dir_ / "card-3.txt").string())) << "committed once";
}

}  // namespace
