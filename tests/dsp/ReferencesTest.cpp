/*
 * Tests the name, role and text helpers that let instances of one group find each other through
 * the Registry. GroupFixture's add claims a slot, writes the full display name into it and
 * publishes a record. That record's nameKey is built from the name cut to maxNameCharacters, so it
 * matches what InstanceNames produces. The tests cover role selection from three control values,
 * case-insensitive name keys, the forty-character key against the full name shown, the names
 * offered as EQ references, and the plain-text group description.
 */
#include "group/References.h"
#include "group/GroupDescription.h"
#include "group/InstanceNames.h"
#include "group/Registry.h"
#include "group/Utf8Text.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace kelvarin;

namespace
{
// Aggregate initialisation fills fields in order. So {"Bajo", 3, 2} sets name, group and priority,
// and every other field keeps the default shown here.
struct Instance
{
    std::string name;
    int group = 1;
    int priority = 2;
    int role = roleMainBass;
    int workflow = 0;
    bool disabled = false;
    float correctorCutDb = 0.0f;
    float compCutDb = 0.0f;
    float deEssCutDb = 0.0f;
};

struct GroupFixture : ::testing::Test
{
    std::unique_ptr<Registry> registry = std::make_unique<Registry>();

    // Claims a slot, names it and publishes a current record as the instance's last block did.
    int add(const Instance& instance)
    {
        const int slot = claimSlot(*registry);
        writeSlotName(*registry, slot, instance.name);
        Features f = Features::resetValues();
        f.group = instance.group;
        f.priority = instance.priority;
        f.role = instance.role;
        f.workflow = instance.workflow;
        f.disabled = instance.disabled;
        f.correctorCutDb = instance.correctorCutDb;
        f.compCutDb = instance.compCutDb;
        f.deEssCutDb = instance.deEssCutDb;
        f.nameKey =
            nameKey(utf8PrefixCharacters(instance.name, maxNameCharacters)); // as InstanceNames keys it
        publish(*registry, slot, f);
        return slot;
    }
};

using ReferencesNames = GroupFixture;
using ReferencesOffered = GroupFixture;
using ReferencesGroupView = GroupFixture;
} // namespace

// The instrument value is truncated: 0.99 acts as 0 and 1.7 as 1. Any non-zero instrument (1, 2 or
// 3) picks voice, lead or accompaniment whatever the role. Otherwise role 1 gives main bass and
// role 2 gives sub other. Role 0 gives subkick only when subkick is above 0.5, so 0.5 still gives
// kick and 0.51 gives subkick.
TEST(ReferencesRole, TheInstrumentChoiceWinsThenTheBassRoleThenSubkickOrKick)
{
    struct Case
    {
        float instrument, role, subkick;
        int expected;
    };
    for (const auto c : {Case{0, 0, 0, roleKick}, Case{0, 0, 1, roleSubkick}, Case{0, 1, 1, roleMainBass},
                         Case{0, 2, 0, roleSubOther}, Case{1, 0, 1, roleVoice}, Case{2, 1, 0, roleLeadInstrument},
                         Case{3, 0, 0, roleAccompaniment}, Case{0.99f, 0, 1, roleSubkick}, Case{1.7f, 0, 0, roleVoice},
                         Case{0, 0, 0.5f, roleKick}, Case{0, 0, 0.51f, roleSubkick}})
    {
        EXPECT_EQ(selectedRole(c.instrument, c.role, c.subkick), c.expected)
            << c.instrument << " " << c.role << " " << c.subkick;
    }
}

// Upper and lower case give one key, including the non-ASCII letters written as UTF-8 escapes. A
// trailing space gives a different key. The two pinned constants make any change to the hashing
// fail here.
TEST(ReferencesKey, NamesDifferingOnlyInLetterCaseShareOneKey)
{
    EXPECT_EQ(nameKey(""), 0u);
    EXPECT_EQ(nameKey("KELVARIN 1"), 0x2dc861601c0c806aull); // FNV-1a of "kelvarin 1" with this basis
    EXPECT_EQ(nameKey("Kelvarin 1"), nameKey("kelvarin 1"));
    EXPECT_EQ(nameKey("BAJO \xC3\x91" "AND\xC3\x9A"), nameKey("bajo \xC3\xB1" "and\xC3\xBA"));
    EXPECT_EQ(nameKey("bajo \xC3\xB1" "and\xC3\xBA"), 0xd8e32481abf7e04dull);
    EXPECT_NE(nameKey("KELVARIN 1"), nameKey("KELVARIN 2"));
    EXPECT_NE(nameKey("Voz"), nameKey("Voz "));
}

// setInstanceName keeps forty characters for display and key. copyNameToSlot still writes the full
// fifty into the slot, which is what other instances list.
TEST_F(ReferencesNames, ALongNameIsKeyedByItsFirstFortyCharactersButShownWhole)
{
    const int own = claimSlot(*registry);
    InstanceNames names;
    names.setInstanceName(defaultInstanceName(own), *registry, own);
    EXPECT_EQ(names.instanceName(), "KELVARIN 1");
    EXPECT_EQ(names.nameKey(), nameKey("kelvarin 1"));

    const std::string fifty = "Bajo de la cancion principal con saturacion xx 50c";
    ASSERT_EQ(fifty.size(), 50u);
    names.setInstanceName(fifty, *registry, own);
    EXPECT_EQ(names.instanceName(), fifty.substr(0, 40));
    EXPECT_EQ(names.nameKey(), nameKey(fifty.substr(0, 40)));

    SlotReading reading;
    names.copyNameToSlot(*registry, own); // the timer's copy must not shorten it
    ASSERT_TRUE(readSlot(*registry, own, reading));
    EXPECT_EQ(std::string(reading.name), fifty);

    // Choosing the name as it is listed (all 50 characters) follows this instance.
    names.setSelectedReferenceName(reading.name);
    EXPECT_EQ(names.selectedReferenceName(), fifty.substr(0, 40));
    EXPECT_EQ(names.selectedReferenceKey(), names.nameKey());

    // Characters, not bytes: forty two-byte letters are kept whole.
    std::string wide;
    // Forty-five two-byte letters make 90 bytes. Keeping forty characters leaves 80 bytes, whereas
    // a byte cut would leave 40 bytes, or twenty letters.
    for (int i = 0; i < 45; ++i)
        wide += "\xC3\xB1";
    names.setInstanceName(wide, *registry, own);
    EXPECT_EQ(names.instanceName(), wide.substr(0, 80));

    names.setSelectedReferenceName("");
    EXPECT_EQ(names.selectedReferenceKey(), 0u);
}

TEST_F(ReferencesOffered, WorkflowZeroOffersOnlyHigherPrioritiesOtherWorkflowsEveryNamedInstance)
{
    const int own = add({"Bajo", 3, 2});
    add({"Bombo", 3, 4});
    add({"subbombo", 3, 3});
    add({"Otro bajo", 3, 2});       // same priority
    add({"Pad", 3, 1});             // lower priority
    add({"", 3, 4});                // unnamed
    add({"Bombo de otro grupo", 4, 4});

    // The arguments are group 3, workflow 0 and the reader's priority 2. Only Bombo (4) and
    // subbombo (3) are offered. Other workflows also offer the same-priority and lower ones, but
    // never the unnamed record or the one in group 4.
    EXPECT_EQ(availableEqReferences(*registry, own, 3, 0, 2), (std::vector<std::string>{"Bombo", "subbombo"}));
    for (const int workflow : {1, 2, 3, 4})
        EXPECT_EQ(availableEqReferences(*registry, own, 3, workflow, 2),
                  (std::vector<std::string>{"Bombo", "Otro bajo", "Pad", "subbombo"}))
            << workflow;
}

// Three spellings of one name share a key, so none of them identifies a single instance and none
// is offered.
TEST_F(ReferencesOffered, ANameHeldTwiceIgnoringCaseIsNotOffered)
{
    const int own = add({"Voz", 1, 1, roleAccompaniment, 1});
    add({"Voz Principal", 1, 4, roleVoice});
    add({"VOZ PRINCIPAL", 1, 4, roleVoice});
    add({"voz principal", 1, 4, roleVoice});
    add({"Coros", 1, 3, roleLeadInstrument});
    EXPECT_EQ(availableEqReferences(*registry, own, 1, 1, 1), (std::vector<std::string>{"Coros"}));
    // The own name does not count against another instance of the same name.
    add({"Voz", 1, 4, roleVoice});
    EXPECT_EQ(availableEqReferences(*registry, own, 1, 1, 1), (std::vector<std::string>{"Coros", "Voz"}));
}

// A selection is keyed by its first 40 characters. Whatever is offered must then pick out
// exactly one of the instances the EQ would count as a match for that key.
TEST_F(ReferencesOffered, EveryOfferedNameSelectsExactlyOneInstance)
{
    // Both names built on forty share their first forty characters and hence one key, so neither
    // is offered. The "; solo" name differs before that point and keeps a key of its own.
    const std::string forty = "Guitarra acustica del estribillo final, ";
    ASSERT_EQ(forty.size(), 40u);
    const int own = add({"Voz", 1, 1, roleAccompaniment, 1});
    add({forty + "izquierda", 1, 4, roleLeadInstrument});
    add({forty + "derecha", 1, 4, roleLeadInstrument});
    add({"Guitarra acustica del estribillo final; solo", 1, 4, roleLeadInstrument}); // differs at 39
    add({"Coros", 1, 3, roleVoice});
    add({"coros", 2, 3, roleVoice}); // the same name in another group
    add({"Piano", 1, 3, roleLeadInstrument});
    add({"Piano de cola", 2, 3, roleLeadInstrument});

    // Voice workflow: the named instance is followed in any group, so "Coros" is ambiguous.
    const auto offered = availableEqReferences(*registry, own, 1, 1, 1);
    EXPECT_EQ(offered, (std::vector<std::string>{"Guitarra acustica del estribillo final; solo", "Piano"}));
    for (const auto& name : offered)
    {
        InstanceNames selection;
        selection.setSelectedReferenceName(name);
        int matches = 0;
        SlotReading reading;
        // Counts every used slot other than the reader's whose current key equals the selection,
        // which mirrors what the EQ would match.
        for (int slot = 0; slot < Registry::numSlots; ++slot)
            if (slot != own && readSlot(*registry, slot, reading) && reading.used &&
                reading.current.nameKey == selection.selectedReferenceKey())
                ++matches;
        EXPECT_EQ(matches, 1) << name;
    }

    // Channel workflow: only instances of the own group are matched, so "Coros" is one name.
    EXPECT_EQ(availableEqReferences(*registry, own, 1, 3, 1),
              (std::vector<std::string>{"Coros", "Guitarra acustica del estribillo final; solo", "Piano"}));
}

// The reader's line, marked with "> ", takes role, state and corrector cut from status (2.46 shown
// as -2.5), not its published 9.0 values. Other lines come from their records, and the group-5
// voice is left out. The unnamed record is listed as KELVARIN, and workflow 3 shows as "Canal".
TEST_F(ReferencesGroupView, DescribesTheOwnInstanceLiveAndTheOthersFromTheirRecords)
{
    add({"Bombo", 2, 4, roleKick, 0, false, 0.0f, 3.25f, 0.0f});
    const int own = add({"Bajo", 2, 2, roleMainBass, 0, false, 9.0f, 9.0f, 9.0f});
    add({"Voz lejana", 5, 4, roleVoice});
    add({"", 2, 1, roleAccompaniment, 3, true, 1.0f, 0.04f, 12.345f});

    OwnInstanceStatus status;
    status.role = roleMainBass;
    status.workflow = 0;
    status.disabled = true;
    status.correctorCutDb = 2.46f;
    status.compCutDb = 0.0f;
    status.deEssCutDb = 0.0f;

    // Cuts are shown with a leading minus even at zero: 3.25 becomes -3.3, 12.345 becomes -12.3
    // and 0.04 becomes -0.0.
    const std::string expected =
        "GRUPO 2 / instancias visibles en este proceso\n\n"
        "  Bombo | Bombo | Graves | activo\n"
        "    Correctores (suma bandas): -0.0 dB | Comp: -3.3 dB | De-esser: -0.0 dB\n"
        "> Bajo | Bajo | Graves | DESACTIVADO\n"
        "    Correctores (suma bandas): -2.5 dB | Comp: -0.0 dB | De-esser: -0.0 dB\n"
        "  KELVARIN | Acompanamiento | Canal | DESACTIVADO\n"
        "    Correctores (suma bandas): -1.0 dB | Comp: -0.0 dB | De-esser: -12.3 dB\n"
        "\nUsa el mismo grupo en las pistas de tu proyecto. Las cifras muestran la ultima lectura publicada.\n"
        "La lista no descubre pistas de Logic ni instancias en otros procesos. Desactivar todos puede incluir "
        "otras instancias del mismo grupo en esos procesos.";
    EXPECT_EQ(groupDescription(*registry, own, 2, status), expected);
}

TEST_F(ReferencesGroupView, WithTheRegistryFullTheOwnInstanceIsNotListed)
{
    // Every slot is taken, so claimSlot returns -1 and the description is asked for without an own
    // instance. Group 9 then shows the empty-list text, while the group-7 instances are still
    // listed.
    for (int i = 0; i < Registry::numSlots; ++i)
        add({"Pista " + std::to_string(i), 7});
    ASSERT_EQ(claimSlot(*registry), -1);

    const auto text = groupDescription(*registry, -1, 9, OwnInstanceStatus{});
    EXPECT_EQ(text.find("> "), std::string::npos);
    EXPECT_NE(text.find("GRUPO 9 / instancias visibles en este proceso\n\n"
                        "Sin instancias publicadas todavia. Reproduce audio para actualizar la lista.\n\n"),
              std::string::npos);

    const auto ofSeven = groupDescription(*registry, -1, 7, OwnInstanceStatus{});
    EXPECT_NE(ofSeven.find("  Pista 63 | Bajo | Graves | activo\n"), std::string::npos);
    EXPECT_EQ(ofSeven.find("Sin instancias"), std::string::npos);
}

// 3.25 rounds up to 3.3, and both a tiny negative and NaN print as "0.0". Role -3 gives "Bombo"
// and role 42 gives "Acompanamiento".
TEST(ReferencesFormat, ReductionsShowOneDecimalWhateverTheLocale)
{
    EXPECT_EQ(formatOneDecimal(0.0f), "0.0");
    EXPECT_EQ(formatOneDecimal(3.25f), "3.3");
    EXPECT_EQ(formatOneDecimal(12.04f), "12.0");
    EXPECT_EQ(formatOneDecimal(-1.5f), "-1.5");
    EXPECT_EQ(formatOneDecimal(-0.01f), "0.0");
    EXPECT_EQ(formatOneDecimal(std::numeric_limits<float>::quiet_NaN()), "0.0");
    EXPECT_EQ(roleName(-3), std::string("Bombo"));
    EXPECT_EQ(roleName(42), std::string("Acompanamiento"));
}
