/*
 * Checks the reference counting of ComPtr and EventRef and the interface lookup of Object by
 * watching lifetimes from outside. Dog changes a counter as it is made and destroyed and exposes
 * its reference count, so a test can compare both with the expected numbers after a step. Source
 * writes its subscriptions and its end to a log, so the order in which EventRef lets one source go
 * and takes the next can be compared line by line. A further test pins HRESULT constants to their
 * Windows values.
 */
#include "platform/com/event_ref.h"
#include "platform/com/object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::com {
namespace {

class IAnimal : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr IID iid = makeGuid("{6339FBEB-F0AB-43BF-9A0F-62D710075C04}");
    virtual int legs() = 0;

protected:
    // Protected and not virtual: code that holds only the interface cannot delete the object and
    // has to release its reference instead.
    ~IAnimal() = default;
};

class IDog : public IAnimal {
public:
    using Base = IAnimal;
    static constexpr IID iid = makeGuid("{3BA5A98F-00EA-4967-ABDE-E166E283827D}");
    virtual std::string bark() = 0;

protected:
    ~IDog() = default;
};

// Shares only IUnknown with IDog, so a Dog contains two IUnknown bases at different addresses,
// which gives the identity check below something to prove.
class IPet : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr IID iid = makeGuid("{DB9F5DFE-482A-426D-B4E0-F6486A7F3479}");
    virtual std::string name() = 0;

protected:
    ~IPet() = default;
};

class IUnrelated : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr IID iid = makeGuid("{44FBDF63-3406-42C1-BC34-750A149C14B4}");

protected:
    ~IUnrelated() = default;
};

// Counts its live instances so a test sees exactly when one is destroyed.
class Dog final : public Object<IDog, IPet> {
public:
    explicit Dog(int* alive) : m_alive(alive) { ++*m_alive; }
    ~Dog() override { --*m_alive; }
    int legs() override { return 4; }
    std::string bark() override { return "woof"; }
    std::string name() override { return "Rex"; }
    std::uint32_t refs() const { return refCount(); }

private:
    int* m_alive;
};

class ComPtrTest : public testing::Test {
protected:
    int alive = 0;
};

TEST_F(ComPtrTest, CopyAddsMoveStealsDestructionReleases) {
    {
        ComPtr<Dog> a = make<Dog>(&alive);
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(a->refs(), 1u);
        ComPtr<Dog> b = a;
        EXPECT_EQ(a->refs(), 2u);
        ComPtr<Dog> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(c.get(), a.get());
        EXPECT_EQ(a->refs(), 2u);
        ComPtr<IDog> asInterface = c; // converting copy
        EXPECT_EQ(a->refs(), 3u);
        ComPtr<IAnimal> moved = std::move(asInterface); // converting move
        EXPECT_FALSE(asInterface);
        // a, c and moved hold the Dog; the move from IDog to IAnimal changed the type of the
        // pointer, not the count.
        EXPECT_EQ(a->refs(), 3u);
    }
    EXPECT_EQ(alive, 0);
}

TEST_F(ComPtrTest, StoringEmptyReleasesAndStoringNewReleasesOld) {
    ComPtr<Dog> a = make<Dog>(&alive);
    ComPtr<Dog> keep = a;
    ComPtr<Dog> other = make<Dog>(&alive);
    // Still valid after a is reassigned, because keep holds the first Dog.
    Dog* first = a.get();
    EXPECT_EQ(alive, 2);
    a = other; // releases first, references other
    EXPECT_EQ(first->refs(), 1u);
    EXPECT_EQ(other->refs(), 2u);
    keep = nullptr;
    EXPECT_EQ(alive, 1);
    a = ComPtr<Dog>();
    EXPECT_EQ(other->refs(), 1u);
    other = other; // self-assignment keeps the object
    EXPECT_EQ(other->refs(), 1u);
    // Moving onto itself must not release the only reference, or the Dog would be destroyed here.
    other = std::move(other);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->refs(), 1u);
    other.reset();
    EXPECT_EQ(alive, 0);
}

TEST_F(ComPtrTest, RawConstructionAddsAttachAdoptsDetachHandsOver) {
    ComPtr<Dog> a = make<Dog>(&alive);
    ComPtr<Dog> fromRaw(a.get());
    EXPECT_EQ(a->refs(), 2u);
    // detach leaves the count at 2 and makes raw the owner of one reference; without the attach
    // below it would never be released.
    Dog* raw = fromRaw.detach();
    EXPECT_FALSE(fromRaw);
    EXPECT_EQ(a->refs(), 2u); // the reference went with the raw pointer
    ComPtr<Dog> adopted;
    adopted.attach(raw);
    EXPECT_EQ(a->refs(), 2u);
    adopted.attach(nullptr); // attaching releases what was held
    EXPECT_EQ(a->refs(), 1u);
    a = nullptr;
    EXPECT_EQ(alive, 0);
}

TEST_F(ComPtrTest, AsQueriesEveryInterfaceAndItsBases) {
    ComPtr<IDog> dog = make<Dog>(&alive);
    ComPtr<IPet> pet = dog.as<IPet>();
    ASSERT_TRUE(pet);
    EXPECT_EQ(pet->name(), "Rex");
    ComPtr<IAnimal> animal = pet.as<IAnimal>();
    ASSERT_TRUE(animal);
    EXPECT_EQ(animal->legs(), 4);
    EXPECT_EQ(pet.as<IDog>()->bark(), "woof");
    EXPECT_FALSE(dog.as<IUnrelated>());
    EXPECT_FALSE(ComPtr<IDog>().as<IPet>());
    // IUnknown identity: the same pointer whichever interface asks.
    EXPECT_EQ(dog.as<IUnknown>().get(), pet.as<IUnknown>().get());
    // IDog does not offer refs(), so the pointer goes back to the Dog it is known to be; the cast
    // adds no reference.
    auto* concrete = static_cast<Dog*>(dog.get());
    EXPECT_EQ(concrete->refs(), 3u); // dog, pet, animal; temporaries are gone
    dog = nullptr;
    pet = nullptr;
    EXPECT_EQ(alive, 1);
    animal = nullptr;
    EXPECT_EQ(alive, 0);
}

TEST_F(ComPtrTest, QueryInterfaceReportsFailuresAndClearsOut) {
    ComPtr<Dog> dog = make<Dog>(&alive);
    // Starts non-null, so the null seen afterwards proves that QueryInterface cleared it.
    void* out = &alive;
    EXPECT_EQ(dog->QueryInterface(IUnrelated::iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(dog->QueryInterface(IPet::iid, nullptr), E_POINTER);
    EXPECT_EQ(dog->refs(), 1u);
    ComPtr<IPet> pet;
    ASSERT_EQ(dog->QueryInterface(IPet::iid, pet.putVoid()), S_OK);
    EXPECT_EQ(pet->name(), "Rex");
    // One reference for dog and one for pet: QueryInterface adds the second and pet adopts it
    // without adding a third.
    EXPECT_EQ(dog->refs(), 2u);
}

TEST(HResult, WindowsValues) {
    EXPECT_EQ(static_cast<std::uint32_t>(E_NOINTERFACE), 0x80004002u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_POINTER), 0x80004003u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_OUTOFMEMORY), 0x8007000Eu);
    EXPECT_EQ(static_cast<std::uint32_t>(CLASS_E_NOAGGREGATION), 0x80040110u);
    EXPECT_EQ(static_cast<std::uint32_t>(CLASS_E_CLASSNOTAVAILABLE), 0x80040111u);
    EXPECT_EQ(static_cast<std::uint32_t>(SELFREG_E_CLASS), 0x80040201u);
    EXPECT_TRUE(SUCCEEDED(S_OK));
    // S_FALSE differs from S_OK but is still a success, so comparing with S_OK is not the same as
    // using SUCCEEDED.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_FALSE(FAILED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_FALSE(SUCCEEDED(CLASS_E_CLASSNOTAVAILABLE));
}

// An event source that logs subscriptions, so order and pairing are visible.
struct Sink {};

class ISource : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr IID iid = makeGuid("{F3660352-529E-4C5E-9879-48650C3FAE3D}");
    virtual void advise(Sink* sink) = 0;
    virtual void unadvise(Sink* sink) noexcept = 0;

protected:
    ~ISource() = default;
};

class Source final : public Object<ISource> {
public:
    Source(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    ~Source() override { m_log->push_back("~" + m_name); }
    void advise(Sink* sink) override {
        m_sinks.push_back(sink);
        m_log->push_back("advise " + m_name);
    }
    // Removes every entry for this sink and does nothing if there is none. EventRef also calls it
    // while being destroyed, where an exception must not escape.
    void unadvise(Sink* sink) noexcept override {
        std::erase(m_sinks, sink);
        m_log->push_back("unadvise " + m_name);
    }
    const std::vector<Sink*>& sinks() const { return m_sinks; }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
    std::vector<Sink*> m_sinks;
};

TEST(EventRef, StoringSubscribesReplacingUnsubscribesOldFirstDestructionUnsubscribes) {
    std::vector<std::string> log;
    Sink sink;
    ComPtr<Source> a = make<Source>("a", &log);
    ComPtr<Source> b = make<Source>("b", &log);
    // Watches the first source after a has been emptied; it dangles once ref = b has released that
    // source.
    Source* rawA = a.get();
    {
        EventRef<ISource, Sink> ref(&sink);
        EXPECT_FALSE(ref);
        ref = a;
        ASSERT_EQ(a->sinks().size(), 1u);
        EXPECT_EQ(a->sinks()[0], &sink);
        a = nullptr; // the holder keeps the source alive
        EXPECT_EQ(rawA->sinks().size(), 1u);
        // Gives "unadvise a", "~a", "advise b": the old source is left and released before the new
        // one is subscribed to.
        ref = b;
        EXPECT_EQ(b->sinks().size(), 1u);
        ref = nullptr;
        EXPECT_TRUE(b->sinks().empty());
        EXPECT_FALSE(ref);
        ref = b;
        ref = ComPtr<ISource>(); // storing an empty pointer is the same as nullptr
        ref = b;
    }
    EXPECT_TRUE(b->sinks().empty());
    // The three pairs of "advise b" and "unadvise b" come from the three stores of b, ended by
    // nullptr, by an empty pointer and by the end of the scope. No "~b" appears, as b still holds
    // that source.
    const std::vector<std::string> expected{"advise a",   "unadvise a", "~a",
                                            "advise b",   "unadvise b", "advise b",
                                            "unadvise b", "advise b",   "unadvise b"};
    EXPECT_EQ(log, expected);
}

} // namespace
} // namespace quillet::com
