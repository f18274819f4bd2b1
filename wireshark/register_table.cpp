// Writes the dissector with its register table taken from the program's register catalogue:
//   valdane_dissector_table TEMPLATE OUTPUT
// The line "-- @REGISTER_TABLE@" of the template becomes one Lua assignment per register, so
// that the dissector names registers and fields exactly as the program does.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "register_model/catalogue.h"

namespace {

// A Lua string literal.
std::string quoted(const std::string& text) {
    // Builds a Lua short string. Decimal escapes always use three digits, so a digit that follows
    // in the text is not read as part of the escape; byte 10, for example, becomes \010.
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03u", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Produces one line per catalogue register, for example REGISTERS[0x05] = {name = "...", fields =
// {{"mode", 2, 4, {[0] = "off"}}}}. Each field is {name, length, position}, with an optional
// value-to-text table.
std::string registerTable() {
    std::ostringstream out;
    for (const valdane::RegisterSpec& spec : valdane::catalogue()) {
        char address[8];
        // Prints hex with at least two digits, so address 5 becomes 0x05.
        std::snprintf(address, sizeof address, "0x%02X", spec.address);
        out << "REGISTERS[" << address << "] = {name = " << quoted(valdane::constantName(spec)) << ", fields = {";
        // Empty before the first field and a comma after it, so no trailing comma appears.
        const char* separator = "";
        for (const valdane::FieldSpec& field : spec.fields) {
            out << separator << "{" << quoted(field.name) << ", " << field.length << ", " << field.position;
            if (field.cipher) {
                out << ", {";
                const char* comma = "";
                for (const auto& [value, text] : *field.cipher) {
                    out << comma << "[" << value << "] = " << quoted(text);
                    comma = ", ";
                }
                out << "}";
            }
            out << "}";
            separator = ", ";
        }
        out << "}}\n";
    }
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage and 1 means a file problem.
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 1;
    }
    std::ostringstream text;
    std::string line;
    bool replaced = false;
    while (std::getline(in, line)) {
        // Only an exact line matches, so trailing spaces or a carriage return leave it as plain
        // text. Every matching line is replaced.
        if (line == "-- @REGISTER_TABLE@") {
            text << registerTable();
            replaced = true;
        } else {
            text << line << "\n";
        }
    }
    if (!replaced) {
        std::cerr << argv[1] << ": no line \"-- @REGISTER_TABLE@\"\n";
        return 1;
    }
    // The whole template is read and checked before the output is opened, so a missing placeholder
    // leaves an existing output untouched.
    std::ofstream out(argv[2], std::ios::trunc);
    out << text.str();
    // Flushing here shows write errors that would otherwise only come up when the file is closed.
    if (!out.flush()) {
        std::cerr << argv[2] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
