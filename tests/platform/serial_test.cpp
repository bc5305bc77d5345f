/*
 * Tests how port names become device paths and how SerialDevice behaves on a real terminal. The
 * fixture creates a pseudo-terminal, lets the device open one end by path and plays the connected
 * equipment on the master, where it can also read the line settings the device made. The calls
 * return 0 or an errno value, except ReadByte, which gives 1 for a byte, 0 when the deadline
 * passes and a negative number on failure. A device is opened before its line is set.
 */
#include "platform/serial/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/config/settings.h"
#include "tests/support/test_root.h"

namespace kestrel::platform {
namespace {

using std::chrono::milliseconds;

TEST(SerialDevicePathTest, WindowsNamesMapToDevicesAndPathsStayAsTheyAre) {
    // COM numbers start at 1 and ttyS numbers at 0, so COM12 becomes /dev/ttyS11. Only 1 to 256
    // are mapped; other numbers and names that merely resemble a port come back unchanged.
    const struct {
        const char* port;
        const char* device;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"com12", "/dev/ttyS11"},
        {"\\\\.\\COM3", "/dev/ttyS2"},
        {"COM256", "/dev/ttyS255"},
        {"COM257", "COM257"},
        {"COM0", "COM0"},
        {"COM", "COM"},
        {"COM1X", "COM1X"},
        {"/dev/pts/4", "/dev/pts/4"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SerialDevicePath(c.port), c.device) << c.port;
    }
}

TEST(SerialDevicePathTest, SettingNamesTheDevice) {
    testing::WriteFile("platform.ini", "COM2=/dev/ttyUSB1\n");
    // Makes the file just written count before the lookup.
    ReloadSettings();
    EXPECT_EQ(SerialDevicePath("com2"), "/dev/ttyUSB1");
    // The environment wins over the file, and it takes effect without another reload.
    setenv("KESTREL_COM2", "/dev/ttyACM0", 1);
    EXPECT_EQ(SerialDevicePath("COM2"), "/dev/ttyACM0");
    // The variable belongs to the whole process and would otherwise reach later tests.
    unsetenv("KESTREL_COM2");
}

// The device side of a pseudo-terminal; the test plays the other end on the master.
class SerialDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master_, 0);
        // The other end must be granted and unlocked before it can be opened by its path.
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        path_ = ptsname(master_);
    }
    void TearDown() override {
        // Close has to return 0 for a device that was never opened or is already closed, since
        // some tests leave it that way.
        EXPECT_EQ(0, device_.Close());
        if (master_ >= 0) {
            close(master_);
        }
    }
    // Waits up to two seconds for the first bytes, then goes on reading until nothing more arrives
    // for 50 ms, so text delivered in pieces is returned whole.
    std::string ReadMaster() {
        pollfd ready{master_, POLLIN, 0};
        std::string text;
        while (poll(&ready, 1, 2000) == 1) {
            char buffer[64];
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
            ready.events = POLLIN;
            if (poll(&ready, 1, 50) != 1) {
                break;
            }
        }
        return text;
    }

    // -1 means there is no open master, so TearDown leaves it alone.
    int master_ = -1;
    std::string path_;
    SerialDevice device_;
};

TEST_F(SerialDeviceTest, LineIsRaw2400EightNoneOneWithoutFlowControl) {
    ASSERT_EQ(device_.Open(path_), 0);
    ASSERT_EQ(device_.SetLine(SerialLine{2400}), 0);
    // A pseudo-terminal has no modem lines: setting them is not an error.
    EXPECT_EQ(device_.SetDtr(true), 0);
    EXPECT_EQ(device_.SetRts(false), 0);

    termios line{};
    // Both ends of a pseudo-terminal share one set of line settings, so the master shows what the
    // device has set.
    ASSERT_EQ(tcgetattr(master_, &line), 0);
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B2400));
    EXPECT_EQ(cfgetispeed(&line), static_cast<speed_t>(B2400));
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(line.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    // 1234 is not one of the speeds termios defines.
    EXPECT_EQ(device_.SetLine(SerialLine{1234}), EINVAL);
}

// The next user of the port finds it as it was before: not at our speed, nor raw.
TEST_F(SerialDeviceTest, CloseRestoresTheLineItFound) {
    termios found{};
    ASSERT_EQ(tcgetattr(master_, &found), 0);
    cfsetispeed(&found, B9600);
    cfsetospeed(&found, B9600);
    found.c_iflag |= ICRNL | IXON;
    found.c_oflag |= OPOST | ONLCR;
    found.c_lflag |= ICANON | ECHO | ISIG;
    found.c_cflag = (found.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
    ASSERT_EQ(tcsetattr(master_, TCSANOW, &found), 0);
    // tcsetattr succeeds even if only part of the request was applied, so the settings are read
    // back and that result is what must be restored.
    ASSERT_EQ(tcgetattr(master_, &found), 0);

    // The first turn closes explicitly, the second leaves it to the destructor at the end of the
    // inner block.
    for (bool byDestructor : {false, true}) {
        SCOPED_TRACE(byDestructor ? "destructor" : "Close");
        {
            SerialDevice device;
            ASSERT_EQ(device.Open(path_), 0);
            ASSERT_EQ(device.SetLine(SerialLine{2400}), 0);
            termios raw{};
            ASSERT_EQ(tcgetattr(master_, &raw), 0);
            // Proves that the line really was changed; without this the comparison after closing
            // would pass even if SetLine did nothing.
            ASSERT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B2400));
            if (!byDestructor) {
                ASSERT_EQ(device.Close(), 0);
            }
        }
        termios left{};
        ASSERT_EQ(tcgetattr(master_, &left), 0);
        EXPECT_EQ(cfgetospeed(&left), static_cast<speed_t>(B9600));
        EXPECT_EQ(cfgetispeed(&left), static_cast<speed_t>(B9600));
        EXPECT_EQ(left.c_iflag, found.c_iflag);
        EXPECT_EQ(left.c_oflag, found.c_oflag);
        EXPECT_EQ(left.c_cflag, found.c_cflag);
        EXPECT_EQ(left.c_lflag, found.c_lflag);
        EXPECT_EQ(left.c_cc[VMIN], found.c_cc[VMIN]);
        EXPECT_EQ(left.c_cc[VTIME], found.c_cc[VTIME]);
    }
}

TEST_F(SerialDeviceTest, BytesPassBothWaysUnchanged) {
    ASSERT_EQ(device_.Open(path_), 0);
    ASSERT_EQ(device_.SetLine(SerialLine{}), 0);
    ASSERT_EQ(device_.Write("Y\r\n", 3, SerialClock::now() + milliseconds(1000)), 0);
    // With output processing or input translation left on, the carriage return or line feed could
    // arrive altered.
    EXPECT_EQ(ReadMaster(), "Y\r\n");

    ASSERT_EQ(write(master_, "S\r", 2), 2);
    uint8_t byte = 0;
    EXPECT_EQ(device_.ReadByte(byte, SerialClock::now() + milliseconds(2000)), 1);
    EXPECT_EQ(byte, 'S');
    EXPECT_EQ(device_.ReadByte(byte, SerialClock::now() + milliseconds(2000)), 1);
    EXPECT_EQ(byte, '\r');
}

TEST_F(SerialDeviceTest, ReadWaitsUntilTheDeadline) {
    ASSERT_EQ(device_.Open(path_), 0);
    ASSERT_EQ(device_.SetLine(SerialLine{}), 0);
    uint8_t byte = 0;
    auto start = SerialClock::now();
    EXPECT_EQ(device_.ReadByte(byte, start + milliseconds(50)), 0);
    EXPECT_GE(SerialClock::now() - start, milliseconds(50));
    // A deadline that has already passed gives 0 as well, not an error.
    EXPECT_EQ(device_.ReadByte(byte, start), 0);
}

TEST_F(SerialDeviceTest, HangUpIsAFailure) {
    ASSERT_EQ(device_.Open(path_), 0);
    ASSERT_EQ(device_.SetLine(SerialLine{}), 0);
    // Closing the master hangs up the line. The -1 below keeps TearDown from closing the same
    // descriptor twice.
    close(master_);
    master_ = -1;
    uint8_t byte = 0;
    EXPECT_LT(device_.ReadByte(byte, SerialClock::now() + milliseconds(1000)), 0);
}

TEST_F(SerialDeviceTest, OpenDropsStaleInput) {
    // These bytes arrive before the device is opened and must not be handed to its reader.
    ASSERT_EQ(write(master_, "stale", 5), 5);
    ASSERT_EQ(device_.Open(path_), 0);
    uint8_t byte = 0;
    EXPECT_EQ(device_.ReadByte(byte, SerialClock::now() + milliseconds(50)), 0);
}

TEST_F(SerialDeviceTest, PortIsNotShared) {
    ASSERT_EQ(device_.Open(path_), 0);
    SerialDevice second;
    EXPECT_EQ(second.Open(path_), EBUSY);
    EXPECT_FALSE(second.IsOpen());
    // Opening again through the same object is refused too; only Close frees the port for the next
    // one.
    EXPECT_EQ(device_.Open(path_), EBUSY);
    ASSERT_EQ(device_.Close(), 0);
    EXPECT_EQ(second.Open(path_), 0);
}

TEST(SerialOpenTest, OnlyExistingTerminalsOpen) {
    SerialDevice device;
    EXPECT_EQ(device.Open(testing::TestRoot() + "/missing"), ENOENT);
    testing::WriteFile("plain", "SM\r");
    // A regular file can be opened but is not a terminal, hence ENOTTY.
    EXPECT_EQ(device.Open(testing::TestRoot() + "/plain"), ENOTTY);
    EXPECT_EQ(device.Open(""), ENOENT);
    EXPECT_FALSE(device.IsOpen());
    uint8_t byte = 0;
    // After the failed opens the device is still closed, and reading or writing then reports a
    // failure.
    EXPECT_LT(device.ReadByte(byte, SerialClock::now()), 0);
    EXPECT_NE(device.Write("Y", 1, SerialClock::now()), 0);
}

}  // namespace
}  // namespace kestrel::platform
