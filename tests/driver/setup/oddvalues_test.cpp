/*
 * Stores texts that the setup actions read back, as registry values or device properties, in eight
 * odd forms, runs an action on each, and checks whether the whole text was used or the value was
 * ignored. kShapes gives seven of the forms and huge() the eighth, while the Read rows say where a
 * value goes and how its effect shows. The test crosses the two tables on a fresh machine for each
 * pair, storing first and running second. A read is judged by what the action does, such as
 * deleting an INF, because the action does not hand back the text.
 */
#include "actions_fixture.h"

#include "devtree/devtree.h"
#include "setupapi.h"

#include <cstring>
#include <functional>
#include <set>
#include <tuple>

namespace drvsetup_test {
namespace {

using OddValues = ActionsTest;
using Bytes = std::vector<uint8_t>;

// Gives the UTF-16 code units as raw bytes, two to a unit, without an end marker; a caller that
// wants one appends u'\0' to the text first. "oem7.inf" becomes 16 bytes.
Bytes bytesOf(const std::u16string& text)
{
    Bytes b(text.size() * 2);
    std::memcpy(b.data(), text.data(), b.size());
    return b;
}

// An odd n cuts a code unit in half: 5 bytes of "C:\Pkg" hold "C:" and half of the backslash. An n
// beyond the text's bytes would pad with zeros, which can pass for an end marker.
Bytes prefix(const std::u16string& text, size_t n)
{
    Bytes b = bytesOf(text);
    b.resize(n);
    return b;
}

// One way a stored value can be odd, made from the text a read expects.
struct Shape {
    const char* what;
    std::function<Bytes(const std::u16string&)> make;
    uint32_t type; // 0: the read's own type
    bool taken;    // the read gets the whole text
};

const Shape kShapes[] = {
    {"empty", [](const std::u16string&) { return Bytes{}; }, 0, false},
    {"1 byte", [](const std::u16string& t) { return prefix(t, 1); }, 0, false},
    {"3 bytes", [](const std::u16string& t) { return prefix(t, 3); }, 0, false},
    {"5 bytes", [](const std::u16string& t) { return prefix(t, 5); }, 0, false},
    {"no end marker", [](const std::u16string& t) { return bytesOf(t); }, 0, true},
    {"an odd byte after the text, no end marker",
     [](const std::u16string& t) {
         // For "oem7.inf" this makes 17 bytes, eight whole units and half a one. The read must
         // drop the half and still take the text.
         Bytes b = bytesOf(t);
         b.push_back('x');
         return b;
     },
     0, true},
    {"another type", [](const std::u16string& t) { return bytesOf(t + u'\0'); }, REG_BINARY, false},
};

// 64 KiB: the text, its end marker, then filler without an end.
Bytes huge(const std::u16string& text)
{
    // The marker goes in before the resize, so it directly follows the text. The filler reads as
    // units of 0x6161, so a read that misses the first marker meets no other before the value ends
    // at 65536 bytes.
    Bytes b = bytesOf(text + u'\0');
    b.resize(64 * 1024, 'a');
    return b;
}

// A place a value is read from, and whether the read took the text.
struct Read {
    const char* what;
    std::u16string text;
    uint32_t type;
    // Looked up by Shape::what or "64 KiB", so a renamed shape must be renamed here too, or its
    // exception silently stops applying.
    std::set<std::string> otherwise; // shapes whose outcome is the other one
    std::function<void(ActionsTest&, uint32_t type, const Bytes&)> store;
    // Runs the action and may check more on the way: those expectations hold whether or not the
    // text was taken.
    std::function<bool(ActionsTest&)> taken;
};

// Passes the byte count on as it is, so a missing end marker or a half unit reaches the store
// unrepaired.
void setRaw(const std::u16string& key, const std::u16string& name, uint32_t type, const Bytes& b)
{
    plat::registry::machine().createKey(key, true);
    plat::registry::machine().setValue(key, name, type, b.data(), b.size());
}

TEST_F(OddValues, EveryReadTakesAnyTypeAndSizeWithoutReadingPastIt)
{
    // The InfPath row captures this by reference, so it has to outlive the loop that calls the
    // rows.
    const std::u16string driverKey = u"{4d36e96c-e325-11ce-bfc1-08002be10318}\\0042";
    const Read reads[] = {
        {"InstalledDirectory", u"C:\\Pkg", REG_SZ, {},
         [](ActionsTest& t, uint32_t type, const Bytes& b) {
             // The run's list ends in "Dir", which is not a full path, so the package in C:\Pkg is
             // found only through the stored directory.
             t.machine->addUnit(0x1000);
             t.machine->writePackage(u"C:\\Pkg", v(1, 3));
             setRaw(kStateKey, u"InstalledDirectory", type, b);
         },
         [](ActionsTest& t) {
             const ActionRun r = t.run("InstallKernelDriver", u"0499_1000,0,Dir");
             // An ignored value must fail with exactly this one error, and a taken one with none.
             EXPECT_EQ(r.result ? std::vector<std::string>{"25005"} : std::vector<std::string>{}, r.errors());
             return r.result == 0;
         }},
        {"Argument", u"0499_1000,0,C:\\Pkg", REG_SZ, {},
         [](ActionsTest& t, uint32_t type, const Bytes& b) {
             // The stored list and the run's own list differ in the device they name, so success
             // shows which of the two was used.
             t.machine->writePackage(u"C:\\Pkg", v(1, 3));
             setRaw(kStateKey, u"Argument", type, b);
         },
         [](ActionsTest& t) {
             // The run's own list selects nothing.
             const ActionRun r = t.run("InstallKernelDriver", u"0499_9999,0,C:\\Pkg");
             // The stored argument is used up by the run even when its form made it unusable.
             EXPECT_FALSE(t.state(u"Argument"));
             return r.result == 0;
         }},
        {"a device's InfPath", u"oem7.inf", REG_SZ, {},
         [&](ActionsTest& t, uint32_t type, const Bytes& b) {
             sim::installer::writeFile(u"C:\\WINDOWS\\inf\\oem7.inf", "x");
             const auto id = t.machine->addUnit(0x1000);
             setRaw(plat::setupapi::driverKeyPath(driverKey), u"InfPath", type, b);
             plat::devtree::machine().update(id, [&](plat::devtree::Device& d) {
                 d.service = u"WIREKRNW";
                 d.driverKey = driverKey;
             });
         },
         [](ActionsTest& t) {
             // Removal succeeds and the device goes either way; an unreadable InfPath costs only
             // the deletion of the INF file.
             EXPECT_EQ(0u, t.run("Uninstall").result);
             EXPECT_TRUE(t.lines("device").empty());
             return !sim::installer::fileExists(u"C:\\WINDOWS\\inf\\oem7.inf");
         }},
        {"a recorded OEM INF", u"oem8.inf", REG_SZ, {},
         [](ActionsTest&, uint32_t type, const Bytes& b) {
             sim::installer::writeFile(u"C:\\WINDOWS\\inf\\oem8.inf", "x");
             setRaw(kStateKey, u"OemInfFileName0000", type, b);
         },
         [](ActionsTest& t) {
             EXPECT_EQ(0u, t.run("Uninstall").result);
             // The record is deleted even if its data could not be read as a name.
             EXPECT_TRUE(t.lines("state").empty());
             return !sim::installer::fileExists(u"C:\\WINDOWS\\inf\\oem8.inf");
         }},
        // No size limit: the first ID of the 64 KiB list is read.
        {"a device's hardware IDs", u"USB\\VID_0499&PID_1000", REG_MULTI_SZ, {"64 KiB"},
         [](ActionsTest& t, uint32_t type, const Bytes& b) {
             const auto id = t.machine->addUnit(0x1000);
             plat::setupapi::setRawProperty(id, SPDRP_HARDWAREID, type, b);
         },
         [](ActionsTest& t) { return t.run("IsDevicePresent").result == 0; }},
        // Taken: the device goes with our service. One too big to read counts
        // as none, which goes too; the type is not looked at.
        {"a device's service", u"WIREKRNW", REG_SZ, {"64 KiB", "another type"},
         [](ActionsTest& t, uint32_t type, const Bytes& b) {
             // A short or empty service value is not the same as no service: it counts as someone
             // else's, and the device stays.
             const auto id = t.machine->addUnit(0x1000);
             plat::setupapi::setRawProperty(id, SPDRP_SERVICE, type, b);
         },
         [](ActionsTest& t) {
             EXPECT_EQ(0u, t.run("Uninstall").result);
             return t.lines("device").empty();
         }},
    };
    for (const Read& read : reads) {
        std::vector<std::tuple<std::string, uint32_t, Bytes, bool>> values;
        for (const Shape& shape : kShapes)
            values.emplace_back(shape.what, shape.type ? shape.type : read.type, shape.make(read.text), shape.taken);
        values.emplace_back("64 KiB", read.type, huge(read.text), false);
        for (const auto& [what, type, bytes, taken] : values) {
            SCOPED_TRACE(std::string(read.what) + ", " + what);
            // Without a new machine, files, devices and values left by the previous form could
            // decide this one's outcome.
            newMachine();
            read.store(*this, type, bytes);
            // The inequality flips the shape's usual outcome for names in otherwise. A service of
            // "64 KiB" expects false != true, so taken; an InfPath of "64 KiB" expects false !=
            // false, so not taken.
            EXPECT_EQ(taken != (read.otherwise.count(what) > 0), read.taken(*this));
        }
    }
}

} // namespace
} // namespace drvsetup_test
