// The class factory table, the unload query and the object's identity.

#include "tests/addin/module_fixture.h"

namespace quillet::addin::moduletest {
namespace {

using ServerTest = ModuleTest;

struct ClassRequest {
    const char* name;
    com::CLSID clsid;
    com::IID iid;
    // Also decides what the out pointer must hold: an object for S_OK, null for the errors.
    HRESULT expected;
};

// OtherClass differs from the add-in's class identifier in the last digit, E instead of D, so a
// comparison that stopped short would accept it. TypeLibraryIsNoClass uses an identifier that
// registration does write, but for the type library.
const ClassRequest kRequests[] = {
    {"FactoryOfConnect", kClsid, com::IClassFactory::iid, com::S_OK},
    {"UnknownOfConnect", kClsid, com::IUnknown::iid, com::S_OK},
    {"NotAFactoryInterface", kClsid, host::IDTExtensibility2::iid, com::E_NOINTERFACE},
    {"OtherClass", com::makeGuid("{4EEAA8EB-43CB-4021-A657-F707A303725E}"), com::IClassFactory::iid,
     com::CLASS_E_CLASSNOTAVAILABLE},
    {"TypeLibraryIsNoClass", com::makeGuid("{4653619D-73ED-49CB-A4E0-C6E67DE07BB9}"),
     com::IClassFactory::iid, com::CLASS_E_CLASSNOTAVAILABLE},
};

class ClassObjectTest : public ModuleTest, public ::testing::WithParamInterface<ClassRequest> {};

TEST_P(ClassObjectTest, AnswersOnlyForTheConnectClass) {
    const ClassRequest& r = GetParam();
    void* object = reinterpret_cast<void*>(1); // must be overwritten either way
    EXPECT_EQ(entry.getClassObject(r.clsid, r.iid, &object), r.expected);
    if (r.expected == com::S_OK) {
        ASSERT_NE(object, nullptr);
        // A successful call hands over a reference, which is given back here. The cast works for
        // both requested interfaces because COM interfaces begin with the IUnknown methods.
        static_cast<com::IUnknown*>(object)->Release();
    } else {
        EXPECT_EQ(object, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, ClassObjectTest, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

ComPtr<com::IClassFactory> factory(const EntryPoints& entry) {
    ComPtr<com::IClassFactory> result;
    // EXPECT is used because ASSERT can't return from a function that has a result. On failure the
    // pointer comes back empty, so callers check it before use.
    EXPECT_EQ(entry.getClassObject(kClsid, com::IClassFactory::iid, result.putVoid()), com::S_OK);
    return result;
}

TEST_F(ServerTest, ModuleExportsItsEntryPointsAndNothingOfItsCode) {
    EXPECT_NE(entry.getClassObject, nullptr);
    EXPECT_NE(entry.canUnloadNow, nullptr);
    EXPECT_NE(entry.registerServer, nullptr);
    EXPECT_NE(entry.unregisterServer, nullptr);
    // Connect::create() and Form1::create(), as the compiler names them.
    EXPECT_EQ(dlsym(module, "_ZN7quillet5addin7Connect6createEv"), nullptr);
    // In the mangled name the lengths precede the parts: 5Form1 and then 6create. Both names must
    // follow any renaming of the classes or methods, because a symbol that doesn't exist also
    // gives the null expected here.
    EXPECT_EQ(dlsym(module, "_ZN7quillet6dialog5Form16createEv"), nullptr);
}

TEST_F(ServerTest, FactoryRefusesAggregationAndUnknownInterfaces) {
    const ComPtr<com::IClassFactory> f = factory(entry);
    ASSERT_TRUE(f);
    void* object = reinterpret_cast<void*>(1);
    // A non-null outer object asks for aggregation. The factory itself serves as that object,
    // since any IUnknown will do.
    EXPECT_EQ(f->CreateInstance(f.get(), host::IDTExtensibility2::iid, &object),
              com::CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    // The pointer is set to a non-null value again, so the null below must come from the second
    // call.
    object = reinterpret_cast<void*>(1);
    // With no outer object the aggregation check can't answer first, and the refusal is about the
    // interface.
    EXPECT_EQ(f->CreateInstance(nullptr, host::Application::iid, &object), com::E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ServerTest, ObjectAnswersItsThreeInterfacesWithOneIdentity) {
    object = createObject();
    ASSERT_TRUE(object);
    const ComPtr<_Connect> face = object.as<_Connect>();
    ASSERT_TRUE(face);
    const ComPtr<com::IUnknown> fromExtensibility = object.as<com::IUnknown>();
    const ComPtr<com::IUnknown> fromConnect = face.as<com::IUnknown>();
    ASSERT_TRUE(fromExtensibility);
    // COM identity rests on this: asking for IUnknown through any interface of one object must
    // give the same pointer.
    EXPECT_EQ(fromExtensibility.get(), fromConnect.get());
    EXPECT_EQ(face.as<host::IDTExtensibility2>().get(), object.get());
    EXPECT_FALSE(object.as<host::Application>());
    EXPECT_FALSE(object.as<host::CommandBarButton>());
}

TEST_F(ServerTest, CanUnloadOnlyWithoutObjectsAndLocks) {
    EXPECT_EQ(entry.canUnloadNow(), com::S_OK);
    object = createObject();
    // The module is busy with an object and no lock here, then with a lock and no object, and is
    // free once both are gone. The factory pointer is still held at that last check, so a held
    // factory alone doesn't count.
    EXPECT_EQ(entry.canUnloadNow(), com::S_FALSE);

    const ComPtr<com::IClassFactory> f = factory(entry);
    ASSERT_EQ(f->LockServer(true), com::S_OK);
    object = nullptr; // the last reference
    EXPECT_EQ(entry.canUnloadNow(), com::S_FALSE);
    ASSERT_EQ(f->LockServer(false), com::S_OK);
    EXPECT_EQ(entry.canUnloadNow(), com::S_OK);
}

TEST_F(ServerTest, DialogKeepsTheModuleBusyUntilTheDisconnectionReleasesIt) {
    ASSERT_EQ(connectIn(host::ext_cm_External), com::S_OK);
    ASSERT_NE(dialogWindow(), nullptr);
    ASSERT_EQ(disconnect(), com::S_OK);
    // Disconnecting takes the dialog away while the object is still alive, so the busy answer
    // below is due to the object.
    EXPECT_EQ(dialogWindow(), nullptr);
    EXPECT_EQ(entry.canUnloadNow(), com::S_FALSE); // the host still holds its object
    object = nullptr;
    // Pending deletes run before the query, so that one still waiting can't decide the answer.
    flushDeletes();
    EXPECT_EQ(entry.canUnloadNow(), com::S_OK);
    EXPECT_EQ(dialogWindow(), nullptr);
}

TEST_F(ServerTest, ConnectMembersAtTheAutomationBoundary) {
    object = createObject();
    const ComPtr<_Connect> face = connection();
    ASSERT_TRUE(face);
    EXPECT_EQ(face->FormDisplayed().raw(), 0);
    EXPECT_FALSE(face->OfficeApp());
    face->setFormDisplayed(VariantBool(true));
    // Automation's true is -1, all bits of the 16-bit value set, so a caller that compares with 1
    // would miss it.
    EXPECT_EQ(face->FormDisplayed().raw(), -1);
    // Any non-zero value a caller stores reads back as automation true.
    face->setFormDisplayed(VariantBool::fromRaw(1));
    EXPECT_EQ(face->FormDisplayed().raw(), -1);
    face->setFormDisplayed(VariantBool(false));
    EXPECT_EQ(face->FormDisplayed().raw(), 0);

    ASSERT_EQ(connectIn(host::ext_cm_Startup), com::S_OK);
    // Both sides are compared as Dispatch pointers, because the address of a base can differ from
    // that of the whole object.
    EXPECT_EQ(face->OfficeApp().get(), static_cast<host::Dispatch*>(app.get()));
    ASSERT_EQ(disconnect(), com::S_OK);
    // The add-in must let go of the application on disconnection, though the add-in object itself
    // lives on.
    EXPECT_FALSE(face->OfficeApp());
}

} // namespace
} // namespace quillet::addin::moduletest
