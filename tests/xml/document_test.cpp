#include <windows.h>
// After <windows.h>, which it needs and does not include.
#include <psapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "trees.h"

namespace test {
namespace {

TEST(XmlDocument, HoldsOneElementAndAnyComments) {
  const auto document = Object::CreateObject<Xml::Document>(L"CID_Xml::Document");
  const auto create = [&](Type type) {
    return ErrorOf([&] { document->CreateChild(type, L"x", nullptr); }).layers();
  };
  document->SetValue(L"ignored");
  EXPECT_EQ(Describe(document), L"");
  EXPECT_EQ(document->GetType(), Type::kDocument);
  EXPECT_FALSE(document->GetParent());
  EXPECT_FALSE(document->GetRootElement());

  for (const Type type : {Type::kComment, Type::kElement, Type::kComment}) {
    EXPECT_TRUE(create(type).empty());
  }
  for (const Type type : {Type::kDocument, Type::kElement, Type::kText, Type::kCData, Type{5}}) {
    EXPECT_EQ(create(type), XmlError(L"xml-domnode-err")) << int(type);
  }
  EXPECT_EQ(Describe(document), L"(C[x],x,C[x])");

  document->RemoveChild(document->GetChildren()[0]);
  EXPECT_EQ(Describe(document->GetRootElement()), L"x");
  document->RemoveChild(document->GetRootElement());
  EXPECT_FALSE(document->GetRootElement());
  document->CreateChild(Type::kElement, L"new", nullptr);
  EXPECT_EQ(Describe(document->GetRootElement()), L"new");
}

TEST(XmlDocument, EachKindOfNodeAnswersItsInterfaces) {
  const auto root = ParseRoot(L"<a>text</a>");
  const auto answers = [](const FacePtr<Xml::Node>& node) {
    std::string marks;
    for (const wchar_t* id : {L"IID_Xml::Node", L"IID_Xml::ParentNode", L"IID_Xml::Element",
                              L"IID_Xml::Document", L"IID_Xml::DocumentNode"}) {
      marks += FacePtr<BaseFace>::Adopt(node->QueryInterface(id)) ? 'y' : '-';
    }
    return marks;
  };
  EXPECT_EQ(answers(root->GetParent()), "yy-yy");
  EXPECT_EQ(answers(root), "yyy--");
  EXPECT_EQ(answers(root->GetChildren()[0]), "y----");

  const auto unknown = root->CreateChild(Type{9}, L"", nullptr);
  EXPECT_EQ(answers(unknown), "y----");
  EXPECT_EQ(unknown->GetType(), Type{9});
  EXPECT_EQ(TextCodeOf([&] { root->CreateChild(Type::kDocument, L"", nullptr); }),
            L"xml-domnode-err");
  EXPECT_EQ(ErrorOf([&] { root->FindElement(L"a"); }).layers(), XmlError(L"xml-find-notimpl"));
  EXPECT_EQ(ErrorOf([&] { root->FindElements(L"a"); }).layers(), XmlError(L"xml-find-notimpl"));
}

TEST(XmlDocument, ChildrenAreInsertedAndRemovedAnywhere) {
  const auto root = ParseRoot(L"<r/>");
  const auto create = [&](const wchar_t* name, const FacePtr<Xml::Node>& before) {
    return root->CreateChild(Type::kElement, name, before);
  };
  const auto c = create(L"c", nullptr);
  const auto a = create(L"a", c);
  const auto b = create(L"b", root->GetChildren()[1]);
  EXPECT_EQ(Describe(root), L"r(a,b,c)");

  root->RemoveChild(b);
  create(L"d", c);
  EXPECT_EQ(Describe(root), L"r(a,d,c)");
  root->RemoveChild(c);
  root->RemoveChild(a);
  create(L"e", nullptr)->SetValue(L"f");
  create(L"g", root->GetChildren()[0]);
  EXPECT_EQ(Describe(root), L"r(g,d,f)");
}

TEST(XmlDocument, WhatIsNoChildIsNeitherRemovedNorAPosition) {
  struct Foreign : Faces<Xml::Node> {
    Type GetType() override { return Type::kElement; }
    BaseString GetValue() override { return L"a"; }
    void SetValue(const BaseString& /*value*/) override {}
    FacePtr<Node> GetParent() override { return nullptr; }
  };
  const auto root = ParseRoot(L"<r><a><grandchild/></a><removed/></r>");
  const auto removed = root->GetChildren()[1];
  root->RemoveChild(removed);
  const FacePtr<Xml::Node> strangers[] = {
      nullptr,
      root,
      root->GetParent(),
      Make<Foreign>(),
      removed,
      root->GetChildElement(L"a", false)->GetChildren()[0],
      ParseRoot(L"<r><a/></r>")->GetChildren()[0],
  };
  for (const auto& stranger : strangers) {
    root->RemoveChild(stranger);
    const auto last = root->CreateChild(Type::kText, L"last", stranger);
    EXPECT_EQ(Describe(root), L"r(a(grandchild),T[last])") << &stranger - strangers;
    root->RemoveChild(last);
  }
}

TEST(XmlDocument, AttributesAreAMapInCodeUnitOrder) {
  const auto root = ParseRoot(L"<r/>");
  for (const wchar_t* name : {L"b", L"\xFF21", L"ab", L"Z", L"a"}) root->SetAttribute(name, L"1");
  root->SetAttribute(L"b", L"");
  EXPECT_EQ(Describe(root), L"r@Z=1@a=1@ab=1@b=@\xFF21=1");
  EXPECT_TRUE(root->HasAttribute(L"b"));
  EXPECT_EQ(root->GetAttributeOr(L"b", L"fallback"), L"");

  EXPECT_EQ(root->RemoveAttribute(L"a"), 1U);
  EXPECT_EQ(root->RemoveAttribute(L"a"), 0U);
  EXPECT_EQ(root->GetAttribute(L"a"), L"");
  EXPECT_EQ(root->GetAttributeOr(L"a", L"fallback"), L"fallback");
  EXPECT_FALSE(root->HasAttribute(L"a"));
}

// Against a map that is given the same changes: parsed tags of a few and of many attributes, with
// repeated names, and then any order of setting and removing.
TEST(XmlDocument, AnyNumberOfAttributesStaysAMap) {
  const auto expect_model = [](const FacePtr<Xml::Element>& element,
                               const std::map<std::wstring, std::wstring>& model) {
    std::wstring expected = L"r";
    for (const auto& [name, value] : model)
      expected.append(L"@").append(name).append(L"=") += value;
    EXPECT_EQ(Describe(element), expected);
  };
  // Names that start alike, in an order that is neither theirs nor its reverse.
  const auto name_of = [](std::size_t i, std::size_t count) {
    return L"n" + std::to_wstring((i * 7) % count);
  };
  for (const std::size_t count : {1, 5, 16, 17, 60}) {
    std::wstring xml = L"<r";
    std::map<std::wstring, std::wstring> model;
    for (std::size_t i = 0; i < 2 * count; ++i) {
      const std::wstring name = name_of(i % count, count);
      const std::wstring value = std::to_wstring(i);
      xml.append(L" ").append(name).append(L"='").append(value) += L"'";
      model[name] = value;
    }
    const auto root = ParseRoot(xml + L"/>");
    expect_model(root, model);

    for (std::size_t i = 0; i < 3 * count; ++i) {
      const std::wstring name = name_of(i, 3 * count);
      if (i % 3 == 2) {
        EXPECT_EQ(root->RemoveAttribute(BaseString(name)), model.erase(name));
      } else {
        root->SetAttribute(BaseString(name), BaseString(L"s" + name));
        model[name] = L"s" + name;
      }
    }
    expect_model(root, model);
    while (!model.empty()) {
      EXPECT_EQ(root->RemoveAttribute(BaseString(model.begin()->first)), 1U);
      model.erase(model.begin());
    }
    expect_model(root, model);
  }
}

TEST(XmlDocument, AChildElementIsFoundOrMade) {
  const auto root = ParseRoot(L"<r>a<A/><a n='1'/><a n='2'/>b</r>");
  EXPECT_EQ(Describe(root->GetChildElement(L"a", true)), L"a@n=1");
  EXPECT_FALSE(root->GetChildElement(L"b", false));
  root->GetChildElement(L"b", true)->SetAttribute(L"x", L"1");
  root->GetChildElement(L"b", true)->SetAttribute(L"y", L"2");
  EXPECT_EQ(Describe(root), L"r(T[a],A,a@n=1,a@n=2,T[b],b@x=1@y=2)");
}

TEST(XmlDocument, NormalizeFollowsItsFlagsAtEveryDepth) {
  const wchar_t* const expected[] = {
      L"a(T[1],D[2],C[3],b(c(D[4],T[5])),d(D[6]),T[7],T[8],T[9])",
      L"a(T[1],D[2],C[3],b(c(D[4],T[5])),d(D[6]),T[789])",
      L"a(T[1],T[2],C[3],b(c(T[4],T[5])),d(T[6]),T[7],T[8],T[9])",
      L"a(T[12],C[3],b(c(T[45])),d(T[6]),T[789])",
  };
  for (std::uint32_t flags = 0; flags < std::size(expected); ++flags) {
    const auto root = ParseRoot(
        L"<r><a>1<![CDATA[2]]><!--3--><b><c><![CDATA[4]]>5</c></b><d><![CDATA[6]]></d>7</a>"
        L"<outside><![CDATA[0]]></outside></r>");
    const auto a = root->GetChildElement(L"a", false);
    const auto eight = a->CreateChild(Type::kText, L"8", nullptr);
    a->CreateChild(Type::kText, L"9", nullptr);
    a->Normalize(flags);
    EXPECT_EQ(Describe(root), L"r(" + std::wstring(expected[flags]) + L",outside(D[0]))");
    EXPECT_EQ(Describe(eight), L"T[8]");
    EXPECT_EQ(!eight->GetParent(), (flags & 1) != 0);
  }
}

TEST(XmlDocument, AnyNodeKeepsItsDocumentAlive) {
  const auto text = ParseRoot(L"<!--c--><a>text</a>")->GetChildren()[0];
  EXPECT_EQ(Describe(text->GetParent()->GetParent()), L"(C[c],a(T[text]))");
}

// The texts that the parser read live in the document's own memory, which the last of its nodes
// keeps: here the one element that is still held, after its document and the rest of it.
TEST(XmlDocument, AHeldElementKeepsWhatWasReadIntoItsDocument) {
  FacePtr<Xml::Element> held;
  {
    const auto document = Parse(L"<r><e b='2' a='1'>text<c/></e><f/></r>");
    held = document->GetRootElement()->GetChildElement(L"e", false);
  }
  held->SetAttribute(L"c", L"3");
  held->CreateChild(Type::kComment, L"new", nullptr);
  EXPECT_EQ(Describe(held), L"e@a=1@b=2@c=3(T[text],c,C[new])");
  EXPECT_EQ(Describe(held->GetParent()->GetParent()), L"(r(e@a=1@b=2@c=3(T[text],c,C[new]),f))");
}

TEST(XmlDocument, OutlivesTheLongTextThatItWasReadFrom) {
  // Long enough for the tree to keep its texts where they were read rather than copy them.
  auto text = BaseString(L"<r a='1'>" + Repeat(L"<e n='v'>x</e>", 10'000) + L"t&amp;</r>");
  const auto root =
      Object::CreateObject<Xml::Reader>(L"CID_Xml::Reader")->Parse(text)->GetRootElement();
  text = BaseString(Repeat(L"*", text.length()));
  const auto children = root->GetChildren();
  ASSERT_EQ(children.size(), 10'001U);
  EXPECT_EQ(root->GetAttribute(L"a"), L"1");
  EXPECT_EQ(Describe(children.front()), L"e@n=v(T[x])");
  EXPECT_EQ(Describe(children.back()), L"T[t&]");
}

TEST(XmlDocument, ARemovedSubtreeSurvivesEveryOrderOfRelease) {
  enum { kRoot, kA, kB, kC, kCount };
  const wchar_t* const trees[] = {L"r", L"a(x,b(y(c(z))),w)", L"b(y(c(z)))", L"c(z)"};
  std::array<int, kCount> order = {kRoot, kA, kB, kC};
  do {
    std::array<FacePtr<Xml::Element>, kCount> held;
    held[kRoot] = ParseRoot(L"<r><a><x/><b><y><c><z/></c></y></b><w/></a></r>");
    held[kA] = held[kRoot]->GetChildElement(L"a", false);
    held[kB] = held[kA]->GetChildElement(L"b", false);
    held[kC] = held[kB]->GetChildElement(L"y", false)->GetChildElement(L"c", false);
    held[kRoot]->RemoveChild(held[kA]);

    for (const int released : order) {
      const bool has_parent[] = {true, false, bool(held[kA]), held[kA] || held[kB]};
      for (int i = 0; i < kCount; ++i) {
        if (!held[i]) continue;
        held[i]->RemoveChild(held[i]->CreateChild(Type::kText, L"passing", nullptr));
        EXPECT_EQ(Describe(held[i]), trees[i]);
        EXPECT_EQ(bool(held[i]->GetParent()), has_parent[i]) << i;
      }
      held[released] = nullptr;
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

CHILD_PROGRAM(ReleaseWhileWalking) {
  constexpr int kRounds = 50'000;
  const std::uint32_t objects = LiveObjects::Count().zvbase;
  int stale = 0;
  {
    const auto document = Object::CreateObject<Xml::Document>(L"CID_Xml::Document");
    const auto root =
        Cast<Xml::ParentNode>(document->CreateChild(Type::kElement, L"r", nullptr), "test");
    FacePtr<Xml::Node> removed;
    std::atomic<int> started = 0;
    std::atomic<int> released = 0;
    std::thread releaser([&] {
      for (int round = 1; round <= kRounds; ++round) {
        while (started.load() != round) {
        }
        removed = nullptr;
        released = round;
      }
    });
    for (int round = 1; round <= kRounds; ++round) {
      removed = root->CreateChild(Type::kElement, L"t", nullptr);
      const auto held = Cast<Xml::ParentNode>(removed, "test")->CreateChild(Type::kText, L"d", {});
      root->RemoveChild(removed);
      started = round;
      // Each of these follows links while the other thread frees the removed element.
      const auto parent = held->GetParent();
      const auto children = root->GetChildren();
      const auto top = document->GetRootElement();
      while (released.load() != round) {
      }
      if (parent && (parent->GetValue() != L"t" ||
                     Cast<Xml::ParentNode>(parent, "test")->GetChildren().size() != 1)) {
        ++stale;
      }
      if (!children.empty() || top->GetValue() != L"r" || (!parent && held->GetParent())) ++stale;
    }
    releaser.join();
  }
  PrintLine(std::to_string(stale) + " stale");
  return LiveObjects::Count().zvbase == objects ? EXIT_SUCCESS : EXIT_FAILURE;
}

TEST(XmlDocument, ANodeIsNeverHandedOutWhileAnotherThreadFreesIt) {
  auto child = ChildProcess::Start("ReleaseWhileWalking");
  EXPECT_EQ(child.ReadToEnd(), "0 stale\n");
  EXPECT_EQ(child.Wait(), 0U);
}

TEST(XmlDocument, AnEditedDocumentDoesNotGrow) {
  const auto memory_in_use = [] {
    PROCESS_MEMORY_COUNTERS counters{};
    EXPECT_TRUE(K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)));
    return counters.WorkingSetSize;
  };
  const auto root = ParseRoot(L"<r a='1'><b/></r>");
  const std::size_t before = memory_in_use();
  // Each round would take a node and a block of attributes more, were they not given back.
  for (int round = 0; round < 200'000; ++round) {
    const auto child = Cast<Xml::Element>(root->CreateChild(Type::kElement, L"c", nullptr), "test");
    child->SetAttribute(L"x", L"1");
    root->SetAttribute(L"y", L"2");
    root->RemoveAttribute(L"y");
    root->RemoveChild(child);
  }
  EXPECT_LT(memory_in_use(), before + (8 << 20));
  EXPECT_EQ(Describe(root), L"r@a=1(b)");
}

CHILD_PROGRAM(HugeTrees) {
  constexpr std::size_t kDepth = 1'000'000;
  constexpr std::size_t kWidth = 200'000;
  const std::uint32_t objects = LiveObjects::Count().zvbase;
  {
    auto element = ParseRoot(Repeat(L"<a>", kDepth) + L"1<![CDATA[2]]>" + Repeat(L"</a>", kDepth));
    element->Normalize(Xml::Element::kMergeText | Xml::Element::kCDataToText);
    std::size_t depth = 1;
    for (; const auto child = element->GetChildElement(L"a", false); ++depth) element = child;
    PrintLine(std::to_string(depth) + " deep: " + ToUtf8(Describe(element).c_str()));
  }
  {
    const auto root = ParseRoot(L"<r>" + Repeat(L"<a/>", kWidth) + L"</r>");
    PrintLine(std::to_string(root->GetChildren().size()) + " wide");
  }
  {
    const auto root = ParseRoot(L"<r>" + Repeat(L"<![CDATA[x]]>", kWidth) + L"</r>");
    root->Normalize(Xml::Element::kMergeText | Xml::Element::kCDataToText);
    PrintLine(std::to_string(root->GetChildren().at(0)->GetValue().length()) + " merged");
  }
  return LiveObjects::Count().zvbase == objects ? EXIT_SUCCESS : EXIT_FAILURE;
}

TEST(XmlDocument, NeitherDepthNorWidthOverflowsTheStack) {
  // In a process without Wine's heap checks, under which freeing a million blocks takes hours.
  SetEnvironmentVariableW(L"WINEDEBUG", L"-all");
  auto child = ChildProcess::Start("HugeTrees");
  EXPECT_EQ(child.ReadToEnd(), "1000000 deep: a(T[12])\n200000 wide\n200000 merged\n");
  EXPECT_EQ(child.Wait(), 0U);
}

}  // namespace
}  // namespace test
