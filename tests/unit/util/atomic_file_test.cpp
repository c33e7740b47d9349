/*
 * Checks that a file or directory built through AtomicFile shows up at its target path on commit,
 * and that dropping the object beforehand leaves the old state. Each AtomicFile test works in its
 * own TempDir and follows one path: construct on a target, write to the temporary beside it, then
 * commit or let the destructor clean up. Directory listings taken afterwards show whether a
 * temporary was left behind. The texts of SystemError are pinned first, since the failure test
 * relies on them.
 */
#include "support/temp_dir.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/pending_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

using namespace korvanta;
namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path &p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The iterator gives entries in no specified order, so the names are sorted before being compared
// with a fixed list.
std::vector<std::string> names_in(const fs::path &dir) {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Masking with 0777 drops the file type bits, so a regular file and a directory compare by
// permissions alone.
unsigned mode_of(const fs::path &p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// The numbers are part of the expected text: ENOENT is 2, EACCES 13 and EISDIR 21. code() keeps
// the raw errno for callers that branch on it.
TEST(OsError, OneTextWithAndWithoutTheNumber) {
    EXPECT_EQ(os_error_message(ENOENT), "No such file or directory");
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
    EXPECT_EQ(std::string(SystemError(EACCES).what()), "Permission denied (os error 13)");
    EXPECT_EQ(SystemError(EACCES).code(), EACCES);
}

TEST(AtomicFile, NothingReachesTheTargetBeforeCommit) {
    test::TempDir dir;
    const fs::path target = dir / "out.txt";
    { std::ofstream(target) << "before"; }
    {
        // The inner block ends this object's life without a commit, so the checks below it see the
        // state after the destructor has run.
        AtomicFile f(target);
        f.write("after");
        EXPECT_EQ(read_text(target), "before");
        EXPECT_TRUE(is_our_temp_name(f.temp_path().filename().string())) << f.temp_path();
        // The temporary sits in the target's own folder because a rename cannot cross file
        // systems.
        EXPECT_EQ(f.temp_path().parent_path(), dir.path());
        EXPECT_TRUE(fs::exists(f.temp_path()));
        // Not committed: dropped with its temporary file, the target as it was.
    }
    EXPECT_EQ(read_text(target), "before");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});

    write_file_atomic(target, "after");
    EXPECT_EQ(read_text(target), "after");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
}

// Handing pieces to the disk early changes nothing of the file or of when it appears at the path.
TEST(AtomicFile, WritebackBetweenWritesKeepsTheContentAndTheCommitPoint) {
    test::TempDir dir;
    const fs::path target = dir / "big.csv";
    std::string want;
    {
        AtomicFile f(target);
        f.start_writeback(); // nothing written yet
        for (int i = 0; i < 5; ++i) {
            // Lengths 100000 to 100004 and letters a to e make each piece distinct, so a lost,
            // repeated or swapped piece changes the 500010 bytes compared at the end.
            const std::string piece(100000 + i, static_cast<char>('a' + i));
            f.write(piece);
            want += piece;
            f.start_writeback();
            f.start_writeback(); // nothing new since the last call
        }
        EXPECT_FALSE(fs::exists(target));
        f.commit();
        f.start_writeback(); // after commit: no file left to hand over
    }
    EXPECT_EQ(read_text(target), want);
}

TEST(AtomicFile, PermissionBitsOfTheNewFile) {
    test::TempDir dir;
    // The umask belongs to the whole process and decides the mode of new files: 0666 without the
    // bits of 022 is 0644, the first case's result.
    const mode_t mask = ::umask(022);
    struct Case {
        const char *name;
        int existing_mode; // -1: no file there before
        AtomicFile::Mode mode;
        unsigned want;
    };
    const Case kCases[] = {
        {"new file", -1, AtomicFile::Mode::KeepTarget, 0644},
        {"kept mode", 0640, AtomicFile::Mode::KeepTarget, 0640},
        {"kept wide mode", 0666, AtomicFile::Mode::KeepTarget, 0666},
        {"private new", -1, AtomicFile::Mode::Private, 0600},
        {"private over a wide one", 0644, AtomicFile::Mode::Private, 0600},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir / c.name;
        if (c.existing_mode >= 0) {
            std::ofstream(target) << "x";
            // chmod ignores the umask, so the old file really has 0666 in the wide case; a
            // replacement merely created under 022 would end up as 0644.
            ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.existing_mode)), 0);
        }
        AtomicFile f(target, AtomicFile::Kind::File, c.mode);
        f.write("y");
        f.commit();
        EXPECT_EQ(mode_of(target), c.want);
        EXPECT_EQ(read_text(target), "y");
    }
    ::umask(mask);
}

TEST(AtomicFile, FailuresAreSystemErrorsAndLeaveNothing) {
    test::TempDir dir;
    fs::create_directory(dir / "folder");
    try {
        // The constructor itself must throw, before any write; reaching the next line is the
        // failure.
        AtomicFile f(dir / "folder");
        ADD_FAILURE() << "a directory was taken for a file";
    } catch (const SystemError &e) {
        EXPECT_EQ(e.code(), EISDIR);
    }
    try {
        AtomicFile f(dir / "no-such-dir" / "x");
        ADD_FAILURE() << "created in a missing folder";
    } catch (const SystemError &e) {
        EXPECT_EQ(std::string(e.what()), "No such file or directory (os error 2)");
    }
    // Neither failed construction may leave a temporary entry next to the folder made above.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"folder"});
}

TEST(AtomicFile, ADirectoryIsBuiltAsideAndRenamedIntoPlace) {
    test::TempDir dir;
    const fs::path target = dir / "dump";
    {
        AtomicFile d(target, AtomicFile::Kind::Directory, AtomicFile::Mode::Private);
        // A directory has no descriptor to write through; its content is created by path under
        // temp_path().
        EXPECT_EQ(d.fd(), -1);
        EXPECT_TRUE(fs::is_directory(d.temp_path()));
        EXPECT_EQ(mode_of(d.temp_path()), 0700u);
        std::ofstream(d.temp_path() / "toc.dat") << "t";
        // Dropped: the half-built directory goes with everything in it.
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
    AtomicFile d(target, AtomicFile::Kind::Directory, AtomicFile::Mode::Private);
    // The unnamed stream is closed at the end of this statement, so the byte is written out before
    // commit.
    std::ofstream(d.temp_path() / "toc.dat") << "t";
    d.commit();
    EXPECT_EQ(read_text(target / "toc.dat"), "t");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"dump"});
}

} // namespace
