#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/error.h"
#include "host/object_base.h"

namespace quillet::host {
namespace {

class ModuleBoundary : public testing::Test {
protected:
    void SetUp() override {
        m_module = ::dlopen(QUILLET_BOUNDARY_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_module, nullptr) << ::dlerror();
    }
    void TearDown() override {
        if (m_module)
            ::dlclose(m_module);
    }
    template <typename F> F* symbol(const char* name) {
        return reinterpret_cast<F*>(::dlsym(m_module, name));
    }
    void* m_module = nullptr;
};

TEST_F(ModuleBoundary, HostErrorThrownInAModuleIsCaughtAsHostError) {
    auto* throwing = symbol<void()>("quilletTestThrow");
    ASSERT_NE(throwing, nullptr);
    try {
        throwing();
        FAIL() << "nothing thrown";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), kNoCellsFound);
        EXPECT_EQ(e.description(), u"No cells were found.");
    }
}

TEST_F(ModuleBoundary, ModuleObjectIsCountedAndDestroyedThroughComPtr) {
    auto* create = symbol<com::HRESULT(int*, void**)>("quilletTestCreate");
    ASSERT_NE(create, nullptr);
    int alive = 0;
    {
        // The inner scope drops both references while the module is still loaded, since the
        // object's destructor is code inside it.
        ComPtr<com::IUnknown> object;
        ASSERT_EQ(create(&alive, object.putVoid()), com::S_OK);
        EXPECT_EQ(alive, 1);
        auto dispatch = object.as<Dispatch>();
        ASSERT_TRUE(dispatch);
        EXPECT_EQ(dispatch->typeName(), u"ModuleObject");
        object = nullptr;
        EXPECT_EQ(alive, 1); // dispatch still holds it
    }
    EXPECT_EQ(alive, 0);
}

} // namespace
} // namespace quillet::host
