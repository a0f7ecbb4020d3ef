// Where the pilot and the probe find the program and its assets: the command line
// first, then the folder at hand, then the installed places; refusals name what is
// missing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "xdrive/locate.h"

namespace fs = std::filesystem;

namespace {

// A scratch tree: `here` (the folder at hand), `installed/torvex` and
// `installed/share`, each empty until a test fills it.
class LocateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/locate-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(here());
        fs::create_directories(share());
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string here() const { return root_ + "/here"; }
    std::string share() const { return root_ + "/installed/share"; }
    std::string installed() const { return root_ + "/installed/torvex"; }

    static void make_file(const std::string &path, mode_t mode = 0644) {
        std::ofstream(path) << "x";
        chmod(path.c_str(), mode);
    }
    // Every asset file in `dir` but `leave_out`.
    static void fill_assets(const std::string &dir, const std::string &leave_out = "") {
        for (const char *name : xdrive::ASSET_FILES) {
            if (name != leave_out)
                make_file(dir + "/" + name);
        }
    }

    std::string root_;
};

TEST_F(LocateTest, ProgramFromTheCommandLineThenTheFolderThenTheInstalledOne) {
    std::string error;
    make_file(installed(), 0755);
    // nothing at hand: the installed program
    EXPECT_EQ(xdrive::locate_program("", here(), installed(), &error), installed());
    // a torvex at hand that cannot be run is passed over
    make_file(here() + "/torvex", 0644);
    EXPECT_EQ(xdrive::locate_program("", here(), installed(), &error), installed());
    // one that can be run is taken, as an absolute path
    chmod((here() + "/torvex").c_str(), 0755);
    EXPECT_EQ(xdrive::locate_program("", here() + "/../here", installed(), &error),
              here() + "/torvex");
    // the command line wins over both, made absolute against the current directory
    make_file(root_ + "/other", 0755);
    const std::string cwd = fs::current_path().string();
    ASSERT_EQ(chdir(root_.c_str()), 0);
    EXPECT_EQ(xdrive::locate_program("other", here(), installed(), &error), root_ + "/other");
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(LocateTest, ProgramRefusalsSayWhereItLooked) {
    std::string error;
    make_file(root_ + "/plain", 0644);
    EXPECT_FALSE(xdrive::locate_program(root_ + "/plain", here(), installed(), &error));
    EXPECT_NE(error.find("plain is not an executable file"), std::string::npos) << error;
    // a directory named torvex is no program either
    fs::create_directories(here() + "/torvex");
    EXPECT_FALSE(xdrive::locate_program("", here(), installed(), &error));
    EXPECT_NE(error.find(here() + "/torvex nor " + installed()), std::string::npos) << error;
    EXPECT_NE(error.find("--program"), std::string::npos) << error;
}

TEST_F(LocateTest, AssetsFromTheCommandLineThenTheFolderThenTheInstalledOnes) {
    std::string error;
    fill_assets(share());
    // the folder at hand lacks one file: the installed assets
    fill_assets(here(), "punish.wav");
    EXPECT_EQ(xdrive::locate_assets("", here(), share(), &error), share());
    // complete, it is taken
    make_file(here() + "/punish.wav");
    EXPECT_EQ(xdrive::locate_assets("", here(), share(), &error), here());
    // the command line wins
    fs::create_directories(root_ + "/given");
    fill_assets(root_ + "/given");
    EXPECT_EQ(xdrive::locate_assets(root_ + "/given", here(), share(), &error), root_ + "/given");
}

TEST_F(LocateTest, AssetRefusalsNameTheMissingFiles) {
    std::string error;
    fill_assets(here(), "S3.pcx");
    // a folder given on the command line is not replaced by another
    fill_assets(share());
    EXPECT_FALSE(xdrive::locate_assets(here(), root_, share(), &error));
    EXPECT_NE(error.find(here() + " lacks S3.pcx"), std::string::npos) << error;
    // nothing complete anywhere
    fs::remove(share() + "/reward.wav");
    EXPECT_FALSE(xdrive::locate_assets("", here(), share(), &error));
    EXPECT_NE(error.find(here() + " lacks S3.pcx, and " + share()), std::string::npos) << error;
    EXPECT_EQ(xdrive::missing_assets(root_ + "/nowhere"),
              "S1.pcx, S2.pcx, S3.pcx, S4.pcx, S5.pcx, S6.pcx, reward.wav, punish.wav");
}

} // namespace
