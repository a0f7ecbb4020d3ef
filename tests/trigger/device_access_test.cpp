// The trigger port's permission words: from the device's owner, group and mode and the
// user's groups (in the group database and in this login session) to what exactly would
// let this user open the device. The system's calls are stood in: no device is needed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/device_access.h"

namespace {

constexpr uid_t ROOT = 0, LAB = 1000;
// Group ids that fake_getgrgid can name. Any other gid gets nullptr, as a group missing from the
// database would.
constexpr gid_t ROOT_GROUP = 0, LP = 7, DIALOUT = 20, LAB_GROUP = 1000;

// The machine of one case: the device's status and the user's groups.
struct Machine {
    uid_t owner;
    gid_t group;
    mode_t mode;
    // fake_geteuid returns this user, and fake_getegid derives the effective group from it:
    // ROOT_GROUP for root, LAB_GROUP for anyone else.
    uid_t user = LAB;
    // fake_getgrgid lists these names as members only for DIALOUT. Every other group comes back
    // with no members, so a case with LP has nobody in lp in the database.
    std::vector<std::string> dialout_members; // in the group database
    // fake_getgroups returns exactly this list and adds no effective group, so a case that wants
    // LAB_GROUP in the session lists it itself.
    std::vector<gid_t> session_groups;        // this login session's
};
// A global so the plain functions below can read it without captures. Each case assigns it before
// calling permission_advice.
Machine machine;

// Zeroes the whole status first, so only owner, group and permission bits come from the case.
// S_IFCHR makes it a character device, and the call never fails.
int fake_stat(const char *, struct stat *status) {
    *status = {};
    status->st_uid = machine.owner;
    status->st_gid = machine.group;
    status->st_mode = S_IFCHR | machine.mode;
    return 0;
}
uid_t fake_geteuid() {
    return machine.user;
}
gid_t fake_getegid() {
    return machine.user == ROOT ? ROOT_GROUP : LAB_GROUP;
}
// Keeps getgroups' contract: it copies at most `size` entries but always returns the full count.
// With session {LAB_GROUP, DIALOUT}, a call with size 0 writes nothing and returns 2, so a caller
// can size its buffer first.
int fake_getgroups(int size, gid_t *list) {
    const int count = static_cast<int>(machine.session_groups.size());
    for (int i = 0; i < size && i < count; ++i)
        list[i] = machine.session_groups[static_cast<size_t>(i)];
    return count;
}
// The entries are static so the returned pointer outlives the call; an unknown uid gives nullptr.
// "root" and "lab1" are the names the expected messages quote.
passwd *fake_getpwuid(uid_t uid) {
    static passwd root{
        const_cast<char *>("root"), nullptr, ROOT, ROOT_GROUP, nullptr, nullptr, nullptr};
    static passwd lab{
        const_cast<char *>("lab1"), nullptr, LAB, LAB_GROUP, nullptr, nullptr, nullptr};
    return uid == ROOT ? &root : uid == LAB ? &lab : nullptr;
}
// The vector and entry are static, so each call overwrites the last result. The member pointers
// point into machine.dialout_members and stay valid only while `machine` is unchanged.
group *fake_getgrgid(gid_t gid) {
    static std::vector<char *> members;
    static group entry;
    members.clear();
    if (gid == DIALOUT)
        for (const std::string &name : machine.dialout_members)
            members.push_back(const_cast<char *>(name.c_str()));
    // The null ends gr_mem; a group other than DIALOUT gets only this terminator, an empty member
    // list.
    members.push_back(nullptr);
    const char *name = gid == ROOT_GROUP  ? "root"
                       : gid == LP        ? "lp"
                       : gid == DIALOUT   ? "dialout"
                       : gid == LAB_GROUP ? "lab1"
                                          : nullptr;
    // Checked after the member list is rebuilt, so an unknown gid still leaves `members` holding
    // just the terminator.
    if (name == nullptr)
        return nullptr;
    entry = group{const_cast<char *>(name), nullptr, gid, members.data()};
    return &entry;
}

class PermissionAdvice : public testing::Test {
  protected:
    void SetUp() override {
        // Installs all six functions before each test, so every case sees only the state in
        // `machine`.
        device_access_calls = {fake_stat,      fake_geteuid,  fake_getegid,
                               fake_getgroups, fake_getpwuid, fake_getgrgid};
    }
    // Puts the real calls back, including after the test that swaps stat alone, so later tests in
    // the binary see the system again.
    void TearDown() override { device_access_calls = real_device_access_calls(); }
};

// The tail shared by the serial cases where only the owner may open the device, whatever its
// group: a udev rule, or chgrp and chmod for now, then joining dialout.
const std::string UDEV_SERIAL =
    "no group helps: a udev rule giving it the group dialout and mode 0660 lets that group "
    "open it each time it is plugged in (a line SUBSYSTEM==\"tty\", KERNEL==\"ttyUSB[0-9]*\", "
    "GROUP=\"dialout\", MODE=\"0660\" in a file in /etc/udev/rules.d), or for now sudo chgrp "
    "dialout /dev/ttyUSB0 && sudo chmod 0660 /dev/ttyUSB0; then lab1 needs to be in the group "
    "dialout";

TEST_F(PermissionAdvice, SaysWhatWouldLetThisUserOpenTheDevice) {
    const struct {
        const char *name;
        Machine machine;
        // Chooses the parallel-port wording and, at the call below, the group "lp" instead of
        // "dialout".
        bool parallel;
        std::string said;
    } cases[] = {
        {"not in the group that may open it",
         {ROOT, DIALOUT, 0660, LAB, {}, {}},
         false,
         "it belongs to root, group dialout, mode 0660; the group dialout may open it and lab1 "
         "is not in it: join the group (sudo adduser lab1 dialout), then log out and in again"},
        {"the group may write, which a serial port needs alone",
         {ROOT, DIALOUT, 0620, LAB, {}, {}},
         false,
         "it belongs to root, group dialout, mode 0620; the group dialout may open it and lab1 "
         "is not in it: join the group (sudo adduser lab1 dialout), then log out and in again"},
        {"joined, not logged in again",
         {ROOT, DIALOUT, 0660, LAB, {"lab2", "lab1"}, {LAB_GROUP}},
         false,
         "it belongs to root, group dialout, mode 0660; lab1 has joined the group dialout, but "
         "this session began before that: log out and in again"},
        {"root's alone, the user in dialout already",
         {ROOT, ROOT_GROUP, 0600, LAB, {"lab1"}, {LAB_GROUP, DIALOUT}},
         false,
         "it belongs to root, group root, mode 0600, so only root may open it and " + UDEV_SERIAL},
        {"its group dialout, but only its owner may",
         {ROOT, DIALOUT, 0600, LAB, {}, {}},
         false,
         "it belongs to root, group dialout, mode 0600, so only root may open it and " +
             UDEV_SERIAL},
        {"the group root is never the one to join",
         {ROOT, ROOT_GROUP, 0660, LAB, {}, {}},
         false,
         "it belongs to root, group root, mode 0660, so only root may open it and " + UDEV_SERIAL},
        {"the user's own, without write permission",
         {LAB, LAB_GROUP, 0400, LAB, {}, {}},
         false,
         "it belongs to lab1, group lab1, mode 0400, which keeps even its owner from writing "
         "it: chmod u+w /dev/ttyUSB0"},
        {"already allowed: something else refuses",
         {ROOT, DIALOUT, 0660, LAB, {"lab1"}, {LAB_GROUP, DIALOUT}},
         false,
         "it belongs to root, group dialout, mode 0660, which lets lab1 open it, yet the system "
         "refuses: an access control list or a security policy stands in the way (getfacl "
         "/dev/ttyUSB0 shows the list)"},
        {"a parallel port needs reading too",
         {ROOT, LP, 0620, LAB, {}, {}},
         true,
         "it belongs to root, group lp, mode 0620, so only root may open it and no group helps: "
         "a udev rule giving it the group lp and mode 0660 lets that group open it each time it "
         "is plugged in (a line SUBSYSTEM==\"ppdev\", KERNEL==\"parport[0-9]*\", GROUP=\"lp\", "
         "MODE=\"0660\" in a file in /etc/udev/rules.d), or for now sudo chgrp lp /dev/ttyUSB0 "
         "&& sudo chmod 0660 /dev/ttyUSB0; then lab1 needs to be in the group lp"},
        {"a parallel port's group",
         {ROOT, LP, 0660, LAB, {}, {}},
         true,
         "it belongs to root, group lp, mode 0660; the group lp may open it and lab1 is not in "
         "it: join the group (sudo adduser lab1 lp), then log out and in again"},
    };
    // Each case sets `machine` before its call, because the functions read it when
    // permission_advice runs, not when installed.
    for (const auto &c : cases) {
        // Puts the case's name on any failing expectation, since all cases share one EXPECT_EQ.
        SCOPED_TRACE(c.name);
        machine = c.machine;
        EXPECT_EQ(permission_advice("/dev/ttyUSB0", c.parallel, c.parallel ? "lp" : "dialout"),
                  c.said);
    }
}

TEST_F(PermissionAdvice, SaysNothingOfADeviceItCannotLookAt) {
    // Only stat is replaced here, on top of SetUp's set. It fails with EACCES, as when the path
    // itself cannot be examined.
    device_access_calls.stat = [](const char *, struct stat *) {
        errno = EACCES;
        return -1;
    };
    // With no status to reason from, the advice is the empty string rather than a guess.
    EXPECT_EQ(permission_advice("/dev/ttyUSB0", false, "dialout"), "");
}

} // namespace
