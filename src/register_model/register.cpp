#include "register_model/register.h"

#include <algorithm>

#include "register_model/catalogue.h"
#include "register_model/errors.h"

namespace valdane {

Register::Register(std::uint64_t address, std::int64_t data) {
    root_ = BitField::create("Register", 24);
    address_field_ = BitField::create("Address", 8, 16);
    root_->addChild(address_field_);
    data_field_ = BitField::create("Data", 16, 0);
    root_->addChild(data_field_);
    address_field_->setValue(address);

    if (const RegisterSpec* spec = lookupRegister(static_cast<unsigned>(address))) {
        address_field_->setName(spec->name);
        for (const FieldSpec& fs : spec->fields) {
            auto f = BitField::create(fs.name, fs.length, fs.position, fs.cipher);
            data_field_->addChild(f);
            fields_.push_back(f);
            header_.push_back(fs.name);
        }
    } else {
        address_field_->setName(hexText(address));
    }
    setData(data);
}

Register::Register(CopyTag, const Register& source) : header_(source.header_) {
    root_ = source.root_->deepCopy();
    address_field_ = root_->children().at(0).second;
    data_field_ = root_->children().at(1).second;
    for (const auto& name : header_) fields_.push_back(data_field_->child(name));
}

RegisterPtr Register::deepCopy() const { return RegisterPtr(new Register(CopyTag{}, *this)); }

void Register::setData(std::int64_t data) {
    if (data < 0) {
        data_field_->setValue(static_cast<std::uint64_t>(data) & 0xFFFF);
    } else {
        data_field_->setValue(static_cast<std::uint64_t>(data));
    }
}

void Register::setDataUnsigned(std::uint64_t data) { data_field_->setValue(data); }

Bytes Register::buffer() const {
    unsigned d = data();
    Bytes out;
    out.push_back(static_cast<char>(d & 0xFF));
    out.push_back(static_cast<char>((d >> 8) & 0xFF));
    out.push_back(static_cast<char>(address()));
    return out;
}

BitFieldPtr Register::field(std::string_view field_name) const {
    return data_field_->child(field_name);
}

bool Register::isAccessorName(std::string_view accessor) {
    const auto& names = accessorNames();
    return std::find(names.begin(), names.end(), accessor) != names.end();
}

BitFieldPtr Register::fieldByAccessor(std::string_view accessor) const {
    for (const auto& f : fields_)
        if (accessorName(f->name()) == accessor) return f;
    // Name the missing field the way the catalogue spells it (fieldPending -> PENDING).
    for (const auto& spec : catalogue())
        for (const auto& fs : spec.fields)
            if (accessorName(fs.name) == accessor) throw KeyError(fs.name);
    throw KeyError(std::string(accessor));
}

std::string Register::text() const {
    std::string out = root_->display() + "\n";
    std::string table = data_field_->display();
    std::size_t pos = table.find('\n');
    while (pos != std::string::npos) {
        std::size_t next = table.find('\n', pos + 1);
        out += std::string(8, ' ') + table.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1) + "\n";
        pos = next;
    }
    return out;
}

}  // namespace valdane
