#pragma once
// The statements that the front panel and its dialogs run at the console, as a user would type
// them, so that what ran is visible, in the history and repeatable. No wx and no Python here.
#include <optional>
#include <string>

namespace valdane::prompt {

// it.connect(3) or, with the rate a scan found, it.connect(3, 115200).
std::string connectStatement(long long port, std::optional<unsigned long long> baud);
// it.connectOrlo(2, 1, 3, 1): the unit in a slot of a chassis controller.
std::string connectOrloStatement(long long port, long long chassis, long long slot, long long device);
// it.channel(5)
std::string channelStatement(long long channel);
// it.pwr(1350)  # 13.50 dBm: the module takes the power set point in 0.01 dBm; the comment
// says what the number is.
std::string powerStatement(double dBm);
// it.ftf(-500): the fine tune in MHz.
std::string fineTuneStatement(long long mhz);
// it.resena(sena=1) or it.resena(sena=0).
std::string emissionStatement(bool on);
// it.upgrade('app', '/path/to/image.bin')
std::string upgradeStatement(const std::string& file);

}  // namespace valdane::prompt
