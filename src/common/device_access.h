// Why this user may not open a device, read from the device's owner, group and mode and
// the user's groups, and what exactly would let the user open it: the words of the
// trigger port's permission message.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// The calls through which the advice learns about the device and the user, in one table
// so that a unit test can stand in for them and needs no real device (the table holds the
// real calls unless a test has changed it).
struct DeviceAccessCalls {
    int (*stat)(const char *path, struct stat *status);
    uid_t (*geteuid)();
    gid_t (*getegid)();
    int (*getgroups)(int size, gid_t *list); // the groups of this login session
    struct passwd *(*getpwuid)(uid_t uid);
    struct group *(*getgrgid)(gid_t gid); // gr_mem: the members in the group database
};
extern DeviceAccessCalls device_access_calls;

// The table with every entry the real call.
DeviceAccessCalls real_device_access_calls();

// What would let this user open `device` for writing (and for reading too where
// `also_read`, as a parallel port is opened): the device's owner, group and mode, then
// one of: the owner's own bits to set; the device's group to join (only where that
// group may open it and the user is not in it); a log-out and log-in where the user has
// joined the group since this session began; an access control list or security policy
// where the user already may; a udev rule (or chgrp and chmod) giving the device the
// group `usual_group` and mode 0660 where only its owner may open it. Returns "" where
// the device cannot be looked at (stat fails).
std::string permission_advice(const std::string &device, bool also_read, const char *usual_group);
