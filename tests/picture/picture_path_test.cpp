/*
 * Checks the two steps from a user's text to an open picture: resolvePicturePath turns the text
 * into a path, and openPictureFile turns a path into a stdio stream or an error text. The first is
 * driven by a table of strings, the second by real files, a folder and a pipe in a scratch
 * directory. Names count as raw bytes in both, so the inputs include invalid UTF-8 and embedded
 * NULs.
 */
#include "picture/picture_path.h"
#include "picture/picture_open.h"
#include "tests/picture/picture_test_images.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct ResolveCase {
    std::string text;
    std::string path;
};

class ResolvePicturePath : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolvePicturePath, GivesTheOpenedPath) {
    EXPECT_EQ(resolvePicturePath(GetParam().text), GetParam().path) << "text: [" << GetParam().text << "]";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResolvePicturePath,
    testing::Values(ResolveCase{" \t\"C:\\Pics\\a.png\" \r\n", "C:\\Pics\\a.png"},
                    ResolveCase{"'D:/x.gif'", "D:/x.gif"},
                    ResolveCase{"file:///C:/My%20Pictures/a%2Bb.png", "C:/My Pictures/a+b.png"},
                    ResolveCase{"file://localhost/C:/x.png", "C:/x.png"},
                    ResolveCase{"file://localhost/home/u/x.png", "/home/u/x.png"},
                    ResolveCase{"file:///home/u/x.png", "/home/u/x.png"}, ResolveCase{"file://C:/x.png", "C:/x.png"},
                    ResolveCase{"file://server/share/x.png", "server/share/x.png"},
                    ResolveCase{"file://LOCALHOST/x.png", "LOCALHOST/x.png"}, ResolveCase{"file:///C", "/C"},
                    ResolveCase{"file:///x:", "x:"}, ResolveCase{"FILE:///C:/x.png", "FILE:///C:/x.png"},
                    ResolveCase{"C:/My%20Pictures/a.png", "C:/My%20Pictures/a.png"}, ResolveCase{"file:///a%4", "/a%4"},
                    ResolveCase{"file:///a%zz%41", "/a%zzA"}, ResolveCase{"file:///a%2541", "/a%41"},
                    ResolveCase{"file:///a+b%e9", "/a+b\xE9"}, ResolveCase{"file://", ""},
                    ResolveCase{"file://localhost", ""}, ResolveCase{" \t\r\n'\"'\" ", ""}, ResolveCase{"", ""},
                    ResolveCase{"file:// C:/x.png", " C:/x.png"},
                    // Only the six blank and quote bytes are trimmed, and only at the ends.
                    ResolveCase{"\f/a b/'c'.png\v", "\f/a b/'c'.png\v"},
                    ResolveCase{std::string("\0/x.png", 7), std::string("\0/x.png", 7)},
                    ResolveCase{"\xC3\xA9t\xC3\xA9.png ", "\xC3\xA9t\xC3\xA9.png"},
                    ResolveCase{"\"file:///tmp/a%20b.png\"", "/tmp/a b.png"}));

// Trimming is not repeated once the prefix is gone, so the first call returns a path with a
// leading blank.
TEST(ResolvePicturePath, SecondApplicationTrimsABlankLeftByTheUrl) {
    const std::string once = resolvePicturePath("file:// C:/x.png");
    EXPECT_EQ(resolvePicturePath(once), "C:/x.png");
    // Ordinary paths are fixed points.
    for (const char* p : {"/home/u/x.png", "C:/My Pictures/a+b.png", "/a%41"})
        EXPECT_EQ(resolvePicturePath(resolvePicturePath(p)), p);
}

class OpenPictureFile : public testing::Test {
protected:
    testimg::ScratchDir dir;
};

TEST_F(OpenPictureFile, OpensRegularFilesByTheirBytes) {
    const std::string names[] = {"plain.png", "\xC3\xA9t\xC3\xA9 space.png", "latin1-\xE9.png"};
    for (const std::string& name : names) {
        const std::string path = dir.write(name, std::string("abc"));
        std::string error;
        std::FILE* f = openPictureFile(path, error);
        ASSERT_NE(f, nullptr) << name;
        char buf[4] = {};
        // Asking for four bytes and getting three shows that the file ends there; the fourth byte
        // of buf stays zero and terminates the string for the next check.
        EXPECT_EQ(std::fread(buf, 1, 4, f), 3u);
        EXPECT_STREQ(buf, "abc");
        std::fclose(f);
        EXPECT_EQ(error, "");
    }
}

TEST_F(OpenPictureFile, EverythingUnopenableIsNotFound) {
    const std::string real = dir.write("real.png", std::string("abc"));
    ASSERT_EQ(mkdir((dir.path() + "/folder.png").c_str(), 0700), 0);
    const std::string fifo = dir.path() + "/pipe.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string cases[] = {
        dir.path() + "/missing.png",
        dir.path() + "/folder.png",
        fifo,  // would block a plain open until a writer comes
        "",
        real + std::string("\0.txt", 5),  // a NUL must not cut the name short
    };
    for (const std::string& path : cases) {
        std::string error;
        std::FILE* f = openPictureFile(path, error);
        EXPECT_EQ(f, nullptr) << path;
        // EXPECT_EQ lets the loop go on after a failure, so a stream opened against expectation is
        // closed here.
        if (f) std::fclose(f);
        EXPECT_EQ(error, "not found") << path;
    }
}

}  // namespace
