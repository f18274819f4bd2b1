/*
 * Models one 24-bit register as an address and a data word. It keeps them as two plain numbers
 * until `tree()` first builds a BitField tree: a 24-bit root with an 8-bit address child at bit
 * 16, a 16-bit data child at bit 0, and under data one child per catalogue field. `call_once`
 * makes that build happen once. The `built_` flag, set with release and read with acquire,
 * switches every getter and `setData` over to the tree, which holds the value from then on.
 */
#include "register_model/register.h"

#include <algorithm>

#include "base/errors.h"
#include "register_model/catalogue.h"

namespace valdane {

Register::Register(std::uint64_t address, std::int64_t data) {
    // The address is range-checked before it is narrowed; the data range is checked by `setData`.
    // `spec_` stays null for an address with no catalogue entry.
    if (address > 255) throw ValueError(kExceedsLength);
    address_ = static_cast<unsigned>(address);
    spec_ = lookupRegister(address_);
    setData(data);
}

const Register::Tree& Register::tree() const {
    std::call_once(tree_once_, [this] {
        auto t = std::make_unique<Tree>();
        t->root = BitField::create("Register", 24);
        t->address = BitField::create("Address", 8, 16);
        t->data = BitField::create("Data", 16, 0);
        t->root->addChild(t->address);
        t->root->addChild(t->data);
        // Filed under "Address", the address field shows the register's name.
        t->address->setName(spec_ ? spec_->name : hexText(address_));
        if (spec_) {
            for (const FieldSpec& fs : spec_->fields) {
                auto f = BitField::create(fs.name, fs.length, fs.position, fs.cipher);
                t->data->addChild(f);
                t->fields.push_back(f);
            }
        }
        // The tree starts from the two plain numbers: for example, address 0x31 and data 0x1234
        // give a root value of 0x311234.
        t->root->setValue((static_cast<std::uint64_t>(address_) << 16) | data_);
        tree_ = std::move(t);
        // This is set only after `tree_` is assigned, so a thread that reads true from `built()`
        // also sees the finished tree.
        built_.store(true, std::memory_order_release);
    });
    return *tree_;
}

std::string Register::name() const {
    if (built()) return tree_->address->name();
    return spec_ ? spec_->name : hexText(address_);
}

unsigned Register::address() const {
    // After the build, the tree is read rather than `address_` or `data_`, because writes through
    // fields change only the tree.
    return built() ? static_cast<unsigned>(tree_->address->value()) : address_;
}

unsigned Register::data() const { return built() ? static_cast<unsigned>(tree_->data->value()) : data_; }

void Register::setData(std::int64_t data) {
    // Negative data keeps only its low 16 bits: -1 becomes 0xFFFF, and so does -65537.
    const std::uint64_t value =
        data < 0 ? (static_cast<std::uint64_t>(data) & 0xFFFF) : static_cast<std::uint64_t>(data);
    if (built()) {
        // Once built, the value goes straight to the data field, without the 0xFFFF check below.
        tree_->data->setValue(value);
        return;
    }
    if (value > 0xFFFF) throw ValueError(kExceedsLength);
    data_ = static_cast<unsigned>(value);
}

std::vector<std::string> Register::header() const {
    std::vector<std::string> names;
    if (spec_)
        for (const FieldSpec& fs : spec_->fields) names.push_back(fs.name);
    return names;
}

const BitFieldPtr& Register::root() const { return tree().root; }


// Bytes go low data byte first: data 0x1234 at address 0x31 gives 0x34, 0x12, 0x31.
Bytes Register::buffer() const {
    const unsigned d = data();
    Bytes out;
    out.push_back(static_cast<char>(d & 0xFF));
    out.push_back(static_cast<char>((d >> 8) & 0xFF));
    out.push_back(static_cast<char>(address()));
    return out;
}

BitFieldPtr Register::findField(std::string_view field_name) const { return tree().data->child(field_name); }

BitField& Register::field(std::string_view field_name) const {
    if (BitFieldPtr f = findField(field_name)) return *f;
    std::string name = this->name();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    throw KeyError(std::string(field_name) + " (register " + name + " has no such field)");
}

bool Register::isAccessorName(std::string_view accessor) {
    const auto& names = accessorNames();
    return std::find(names.begin(), names.end(), accessor) != names.end();
}

BitFieldPtr Register::fieldByAccessor(std::string_view accessor) const {
    // The register's own fields are searched first; the catalogue-wide search below runs only to
    // name the missing field in the KeyError.
    for (const auto& f : tree().fields)
        if (accessorName(f->name()) == accessor) return f;
    // Name the missing field the way the catalogue spells it (fieldPending -> PENDING).
    for (const auto& spec : catalogue())
        for (const auto& fs : spec.fields)
            if (accessorName(fs.name) == accessor) throw KeyError(fs.name);
    throw KeyError(std::string(accessor));
}

std::string Register::text() const {
    const Tree& t = tree();
    std::string out = t.root->display() + "\n";
    const std::string table = t.data->display();
    // The first line of the data table is skipped; each later line is indented by eight spaces
    // under the root's line.
    std::size_t pos = table.find('\n');
    while (pos != std::string::npos) {
        const std::size_t next = table.find('\n', pos + 1);
        out += std::string(8, ' ') + table.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1) +
               "\n";
        pos = next;
    }
    return out;
}

RegisterPtr Register::deepCopy() const {
    // The copy starts unbuilt with data 0, and then gets either the plain number or its own copied
    // tree.
    auto copy = std::make_shared<Register>(address_, 0);
    if (!built()) {
        copy->data_ = data_;
        return copy;
    }
    // A tree may carry a value written through its fields; the copy gets its own tree of it.
    auto t = std::make_unique<Tree>();
    t->root = tree_->root->deepCopy();
    // Child order follows `tree()`: the address child is added first and the data child second.
    t->address = t->root->children().at(0).second;
    t->data = t->root->children().at(1).second;
    for (const auto& f : tree_->fields) t->fields.push_back(t->data->child(f->name()));
    // `data_` is kept in step with the copied tree's data value.
    copy->data_ = static_cast<unsigned>(t->data->value());
    std::call_once(copy->tree_once_, [&] {
        copy->tree_ = std::move(t);
        copy->built_.store(true, std::memory_order_release);
    });
    return copy;
}

}  // namespace valdane
