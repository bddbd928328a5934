// The atomic save as a table: what a hostile card or a crash may have left at
// the ".part" name, and a failure at each step of the save.
#include "zolt/atomic_save.h"

#include "support/failing_file_calls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace zolt;

namespace {

// Creates a fresh folder under /tmp with mkdtemp, leaving path empty if that fails; the destructor
// removes the whole tree with rm -rf, planted links, FIFOs and folders included.
struct TempFolder {
    std::string path;
    TempFolder()
    {
        char name[] = "/tmp/zolt-save-XXXXXX";
        path = ::mkdtemp(name) ? name : "";
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string at(const std::string& name) const { return path + "/" + name; }
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as "<missing>", so a vanished file fails the string
    // comparison instead of reading as empty.
    if (!in)
        return "<missing>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool exists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a symbolic link left at the name counts as existing even
    // when its target is gone.
    return ::lstat(path.c_str(), &st) == 0;
}

const std::string oldText = "old complete file\n";
// The new text is longer than the old, so a partial or in-place write would show in the
// comparison.
const std::string newText = "new complete file, longer than the old one\n";

} // namespace

TEST(AtomicSave, StaleTemporaryNameNeverReachesAnotherFile)
{
    struct Case {
        const char* what;
        std::function<void(const TempFolder&)> plant; // puts something at target.part
        bool saves;
    };
    // Each case plants something at target.part before the save. A link or FIFO must not be
    // written through; a folder there makes the save fail.
    const Case cases[] = {
        {"hard link", [](const TempFolder& d) { ASSERT_EQ(::link(d.at("other").c_str(), d.at("target.part").c_str()), 0); }, true},
        {"symbolic link", [](const TempFolder& d) { ASSERT_EQ(::symlink(d.at("other").c_str(), d.at("target.part").c_str()), 0); }, true},
        {"FIFO", [](const TempFolder& d) { ASSERT_EQ(::mkfifo(d.at("target.part").c_str(), 0600), 0); }, true},
        {"plain file", [](const TempFolder& d) { writeFile(d.at("target.part"), "half a file"); }, true},
        {"folder", [](const TempFolder& d) { ASSERT_EQ(::mkdir(d.at("target.part").c_str(), 0700), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder d;
        ASSERT_FALSE(d.path.empty());
        writeFile(d.at("other"), "somebody else's file\n");
        writeFile(d.at("target"), oldText);
        c.plant(d);
        const bool saved = saveFile(d.at("target").c_str(), newText.data(), newText.size(), Publish::Replace);
        EXPECT_EQ(saved, c.saves);
        // "other" is where the planted links point, so it must stay unchanged in every case.
        EXPECT_EQ(readFile(d.at("other")), "somebody else's file\n");
        EXPECT_EQ(readFile(d.at("target")), c.saves ? newText : oldText);
        if (c.saves) {
            // After a successful save the stale object at the .part name is gone as well.
            EXPECT_FALSE(exists(d.at("target.part")));
        }
    }
}

TEST(AtomicSave, FailureAtAnyStepLeavesAWholeFileUnderTheName)
{
    struct Case {
        const char* what;
        zolt::test::FileStep step;
        const std::string* left; // what the final name holds afterwards
    };
    const Case cases[] = {
        {"write", zolt::test::FileStep::Write, &oldText},
        {"file sync", zolt::test::FileStep::FileSync, &oldText},
        {"rename", zolt::test::FileStep::Rename, &oldText},
        // The rename has happened: the new file is complete, but its name may
        // not survive a power cut, so the save still reports failure.
        {"folder sync", zolt::test::FileStep::FolderSync, &newText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder d;
        writeFile(d.at("target"), oldText);
        // While this object lives, failingFileCalls makes the chosen step fail.
        const zolt::test::FailingStep failing(c.step);
        EXPECT_FALSE(saveFile(d.at("target").c_str(), newText.data(), newText.size(), Publish::Replace,
                              zolt::test::failingFileCalls));
        // The old text survives any failure before the rename; after the rename the new text is in
        // place.
        EXPECT_EQ(readFile(d.at("target")), *c.left);
        EXPECT_FALSE(exists(d.at("target.part")));
    }
}

TEST(AtomicSave, NoReplaceNeverOverwritesAndKeepsNothingBehind)
{
    TempFolder d;
    writeFile(d.at("take-0001.wav"), oldText);
    EXPECT_FALSE(saveFile(d.at("take-0001.wav").c_str(), newText.data(), newText.size(), Publish::NoReplace));
    // With NoReplace an existing name fails with EEXIST, and the old file and no .part are left.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(d.at("take-0001.wav")), oldText);
    EXPECT_FALSE(exists(d.at("take-0001.wav.part")));

    EXPECT_TRUE(saveFile(d.at("take-0002.wav").c_str(), newText.data(), newText.size(), Publish::NoReplace));
    EXPECT_EQ(readFile(d.at("take-0002.wav")), newText);
    struct stat st;
    ASSERT_EQ(::stat(d.at("take-0002.wav").c_str(), &st), 0);
    // A newly published file gets permissions 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicSave, PartFileKeepsItsTemporaryNameUntilPublished)
{
    TempFolder d;
    // The PartFile is created relative to this folder handle.
    const int folder = ::open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    {
        PartFile file;
        ASSERT_TRUE(file.create(folder, "seq.wav"));
        ::close(folder); // the file keeps its own handle on the folder
        ASSERT_TRUE(file.write("abc", 3));
        EXPECT_TRUE(exists(d.at("seq.wav.part")));
        EXPECT_FALSE(exists(d.at("seq.wav")));
        // publish with NoReplace moves seq.wav.part to seq.wav.
        ASSERT_TRUE(file.publish(Publish::NoReplace));
    }
    EXPECT_EQ(readFile(d.at("seq.wav")), "abc");
    EXPECT_FALSE(exists(d.at("seq.wav.part")));
    {
        // A PartFile destroyed without publish removes its own .part file.
        PartFile abandoned;
        ASSERT_TRUE(abandoned.create(AT_FDCWD, "unused-name-in-cwd-never-published"));
    }
    EXPECT_FALSE(exists("unused-name-in-cwd-never-published.part"));
}

TEST(AtomicSave, NamesThatCannotBeSaved)
{
    TempFolder d;
    const std::string longName(251, 'x'); // 251 + ".part" is more than a name may hold
    // An empty name, a slash, ".." and an over-long name are each rejected.
    for (const std::string& name : {std::string(""), std::string("a/b"), std::string(".."), longName}) {
        PartFile file;
        EXPECT_FALSE(file.create(AT_FDCWD, name.c_str())) << name;
    }
    // A path into a folder that does not exist fails, and so does a null path.
    EXPECT_FALSE(saveFile((d.path + "/missing/x").c_str(), "x", 1, Publish::Replace));
    EXPECT_FALSE(saveFile(nullptr, "x", 1, Publish::Replace));
}
