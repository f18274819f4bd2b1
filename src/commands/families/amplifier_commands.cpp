// The Ambrel optical amplifier: ":SYSTEM:" text lines over whatever port the link holds, which
// connectAmbrel opens at 9600 baud. No switch is consulted.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>

#include "base/errors.h"
#include "base/wait_cancel.h"
#include "commands/families/amplifier_reply.h"
#include "commands/arguments.h"
#include "commands/row_shapes.h"

namespace valdane {

namespace {

constexpr unsigned kAmplifierBaud = 9600;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The device of the amplifier's port and the name it is shown by: a number n or a text holding
// "COMn" is COM port n, which maps to a device as the module's ports do; a device path
// ("/dev/...") is used as given.
std::pair<std::string, std::string> amplifierDevice(const Value& port) {
    const PortDesignation designation = portDesignation(port);
    if (const std::string* text = std::get_if<std::string>(&designation)) {
        if (!text->empty() && text->front() == '/') return {*text, *text};
        const std::string name = upper(*text).find("COM") == std::string::npos ? "COM" + *text : *text;
        if (const auto number = ITLA::parsePort(name)) return {comPortDevice(*number), "COM" + std::to_string(*number)};
        throw SerialError("Could not open port " + name + ": it is no COM port name (give COM3, 3 or a device path).");
    }
    const unsigned long number = *ITLA::parsePort(designation);
    return {comPortDevice(number), "COM" + std::to_string(number)};
}

Value connectAmbrel(CommandContext& it, const Args& a) {
    const auto [device, shownAs] = amplifierDevice(a[0]);
    {
        std::lock_guard hold(it.linkLock());
        it.replaceLink(device, kAmplifierBaud, it.timings().amplifier_read_timeout, "amplifier", shownAs);
        it.setFamilySwitch(Family::Ambrel, Value(1));
    }
    it.print("Connected");
    return Value();
}

Value setAmbrel(CommandContext& it, const Args& a) {
    it.setFamilySwitch(Family::Ambrel, Value(truthy(a[0]) ? 1 : 0));
    return Value();
}

// Writes the command, waits the amplifier's answering time and takes what has arrived by then.
// What was waiting before the command went out answers nothing asked now (a reply that came
// after the wait of an earlier query), so it is dropped first.
std::string ask(ITLA& it, const AmplifierQuery& query) {
    std::lock_guard hold(it.linkLock());
    it.discardInput();
    it.writeString(query.command);
    pauseFor(it.timings().amplifier_answer_wait);
    return it.readString(kAmplifierReplyLimit);
}

Value wavelength(ITLA& it, const Args& a) {
    if (!a.given(0)) return Value(parseAmplifierWhole(kWavelengthQuery, ask(it, kWavelengthQuery)));
    char text[48];
    std::snprintf(text, sizeof text, ":SYSTEM:WAVELENTH %04lld;", truncatedWord(a, 0));
    it.writeString(text);
    return Value();
}

}  // namespace

void addAmplifierCommands(CommandTable& t) {
    using enum Category;
    Rows rows(t);
    rows.add("setAmbrelxx", {required("value")}, WriteOnly, "Write only; Set status for support Ambrel. By default False",
             setAmbrel);
    rows.add("connectAmbrel", {optional("port", 1), optional("baud")}, General, "General; Connect to a Ambrelx port.",
             connectAmbrel);
    rows.add("AmbrelWavelength", {optional("nm")}, ReadWrite, "Read/Write; Get/Set wavelength(nm)", wavelength);
    rows.add("AmbrelPower", {}, ReadOnly, "Read only; Get power reading", [](ITLA& it, const Args&) {
        return Value(parseAmplifierReal(kPowerQuery, ask(it, kPowerQuery)));
    });
    rows.add("AmbrelSerial", {}, ReadOnly, "Read only; get serial", [](ITLA& it, const Args&) {
        return Value(parseAmplifierText(kSerialQuery, ask(it, kSerialQuery)));
    });
    rows.add("AmbrelModel", {}, ReadOnly, "Read only; get model", [](ITLA& it, const Args&) {
        return Value(parseAmplifierText(kModelQuery, ask(it, kModelQuery)));
    });
}

}  // namespace valdane
