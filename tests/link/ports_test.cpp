/*
 * Checks serial port listing: sortPortNames removes duplicates and orders names with their digit
 * runs compared as numbers, and the system list comes back already sorted and unique. Registry
 * values such as "COM10" become port numbers from 1 to 200.
 */
#include "link/SerialPorts.h"

#include <gtest/gtest.h>

TEST(SerialPorts, NamesAreListedOnceInNaturalOrder) {
    const struct {
        QStringList in, out;
    } cases[] = {
        {{"ttyUSB10", "ttyS0", "ttyUSB2", "ttyUSB0", "ttyS0"}, {"ttyS0", "ttyUSB0", "ttyUSB2", "ttyUSB10"}},
        {{"ttyS10", "ttyS9", "ttyACM1", "ttyS1"}, {"ttyACM1", "ttyS1", "ttyS9", "ttyS10"}},
        {{"ttyS", "ttyS0"}, {"ttyS", "ttyS0"}},
        {{}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sortPortNames(c.in), c.out) << c.in.join(',').toStdString();
}

TEST(SerialPorts, SystemListIsSortedAndUnique) {
    const QStringList ports = listSerialPorts();
    EXPECT_EQ(sortPortNames(ports), ports);
}

TEST(SerialPorts, RegistryValuesGivePortNumbersOneTo200) {
    const struct {
        QStringList values, numbers;
    } cases[] = {
        {{"COM10", "COM2"}, {"2", "10"}},
        {{"COM10", "COM2", "COM250"}, {"2", "10"}},
        {{"COM3", "COM3", "COM1"}, {"1", "3"}},
        {{"COM200", "COM201", "COM0"}, {"200"}},
        {{"", "COM"}, {}},
    };
    // Out-of-range, empty and numberless values are dropped, duplicates are merged, and the
    // numbers are sorted numerically.
    for (const auto &c : cases)
        EXPECT_EQ(portNumbersFromRegistry(c.values), c.numbers) << c.values.join(',').toStdString();
}
