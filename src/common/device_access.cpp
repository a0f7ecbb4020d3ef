// The permission advice (see device_access.h): the device's mode bits for the access
// the port needs, checked class by class as the kernel checks them.
#include "common/device_access.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// Every entry starts as the real call; a test may replace entries in the table before it calls
// permission_advice.
DeviceAccessCalls device_access_calls = real_device_access_calls();

namespace {

int real_stat(const char *path, struct stat *status) {
    return ::stat(path, status);
}

std::string user_name(uid_t uid) {
    const passwd *entry = device_access_calls.getpwuid(uid);
    // A uid with no passwd entry is named by its number, for example "uid 1001", so the advice is
    // still readable.
    return entry != nullptr ? entry->pw_name : "uid " + std::to_string(uid);
}

std::string group_name(gid_t gid) {
    const group *entry = device_access_calls.getgrgid(gid);
    return entry != nullptr ? entry->gr_name : "gid " + std::to_string(gid);
}

// Whether this session's process has `gid` among its groups.
bool in_group_now(gid_t gid) {
    // The effective group is checked on its own, because getgroups need not include it in the list
    // it returns.
    if (device_access_calls.getegid() == gid)
        return true;
    // The first call only asks how many groups there are. The second call may return fewer, so
    // only the first `got` entries are searched.
    const int count = device_access_calls.getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = device_access_calls.getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Whether the group database makes `uid` a member of `gid` (its primary group, or listed
// among the group's members): true once the user has joined, logged in again or not.
bool in_group_database(uid_t uid, gid_t gid) {
    const passwd *user = device_access_calls.getpwuid(uid);
    if (user == nullptr)
        return false;
    // The user's primary group counts as membership even though the group's gr_mem list does not
    // usually name it.
    if (user->pw_gid == gid)
        return true;
    const std::string name = user->pw_name;
    const group *entry = device_access_calls.getgrgid(gid);
    if (entry == nullptr || entry->gr_mem == nullptr)
        return false;
    for (char **member = entry->gr_mem; *member != nullptr; ++member)
        if (name == *member)
            return true;
    return false;
}

// A udev rule's match for the kind of device.
const char *udev_match(const char *usual_group) {
    // "lp" matches parallel ports; any other group gets the USB serial match.
    return std::strcmp(usual_group, "lp") == 0 ? "SUBSYSTEM==\"ppdev\", KERNEL==\"parport[0-9]*\""
                                               : "SUBSYSTEM==\"tty\", KERNEL==\"ttyUSB[0-9]*\"";
}

} // namespace

DeviceAccessCalls real_device_access_calls() {
    return DeviceAccessCalls{real_stat, ::geteuid, ::getegid, ::getgroups, ::getpwuid, ::getgrgid};
}

std::string permission_advice(const std::string &device, bool also_read, const char *usual_group) {
    struct stat status {};
    // A device that cannot be looked at gets no advice, so the caller receives an empty string.
    if (device_access_calls.stat(device.c_str(), &status) != 0)
        return "";
    const uid_t uid = device_access_calls.geteuid();
    const std::string user = user_name(uid), owner = user_name(status.st_uid);
    const std::string group = group_name(status.st_gid);
    // 06 is read (4) plus write (2); each class's three bits are shifted down and must hold all of
    // `need`.
    const mode_t need = also_read ? 06 : 02; // rw, or w alone, in one class's bits
    // Only the permission, setuid, setgid and sticky bits are kept, so a character device with
    // rw-rw---- prints as "0660".
    const mode_t mode = status.st_mode & 07777;
    const bool owner_may = ((mode >> 6) & need) == need;
    // A device whose group is root (gid 0) is treated as having no group that could help. For
    // example, mode 0660 with group root gives group_may false, and the advice falls through to
    // the udev rule.
    const bool group_may = ((mode >> 3) & need) == need && status.st_gid != 0;
    const bool others_may = (mode & need) == need;
    char octal[8];
    snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    const std::string facts = "it belongs to " + owner + ", group " + group + ", mode " + octal;
    const std::string access = also_read ? "reading and writing" : "writing";

    // The owner's own bits are checked first; they are the owner's whole answer, since the kernel
    // applies the owner class alone to the owner.
    if (status.st_uid == uid && !owner_may)
        return facts + ", which keeps even its owner from " + access + " it: chmod u+" +
               (also_read ? "rw " : "w ") + device;
    // Joining the group is advised only where the others' bits do not already allow the access.
    if (group_may && !in_group_now(status.st_gid) && !others_may) {
        if (in_group_database(uid, status.st_gid))
            return facts + "; " + user + " has joined the group " + group +
                   ", but this session began before that: log out and in again";
        return facts + "; the group " + group + " may open it and " + user +
               " is not in it: join the group (sudo adduser " + user + " " + group +
               "), then log out and in again";
    }
    // The mode bits already allow this user, so the refusal is put down to an access control list
    // or a security policy. An owner reaches this branch only when owner_may holds.
    if (group_may || others_may || status.st_uid == uid)
        return facts + ", which lets " + user +
               " open it, yet the system refuses: an access control list or a security policy "
               "stands in the way (getfacl " +
               device + " shows the list)";
    // Example: owner root, group root, mode 0600, usual_group "dialout" for a ttyUSB device, and a
    // user other than root. Owner, group and others all fail the checks, so the advice is a udev
    // rule with the ttyUSB match, or chgrp dialout and chmod 0660.
    return facts + ", so only " + owner +
           " may open it and no group helps: a udev rule giving it the group " + usual_group +
           " and mode 0660 lets that group open it each time it is plugged in (a line " +
           udev_match(usual_group) + ", GROUP=\"" + usual_group +
           "\", MODE=\"0660\" in a file in /etc/udev/rules.d), or for now sudo chgrp " +
           usual_group + " " + device + " && sudo chmod 0660 " + device + "; then " + user +
           " needs to be in the group " + usual_group;
}
