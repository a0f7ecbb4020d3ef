// The serial rates (see serial_rates.h), in one table.
#include "common/serial_rates.h"

namespace {

// The rates a serial port may be set to, and their termios constants.
// baud      speed
const struct {
    int baud;
    speed_t speed;
} SERIAL_RATES[] = {
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

} // namespace

speed_t serial_speed(int baud) {
    for (const auto &rate : SERIAL_RATES)
        if (rate.baud == baud)
            return rate.speed;
    return B0;
}

bool serial_baud_known(int baud) {
    return serial_speed(baud) != B0;
}
