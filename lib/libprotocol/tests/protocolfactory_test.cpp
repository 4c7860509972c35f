// Request builder: which common members are stamped, and what the caller's
// own members become.
#include "ProtocolFactory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies by pointer and explicit length, so zero bytes inside the text are kept and take part in
// the comparison.
std::string Str(const ustring& s) { return std::string(s.c_str(), s.length()); }

// The exact text of the agent map as toString prints it. Members come out in key order (build,
// major, mini, minor), so a changed platform, type or version number in the builder has to be
// mirrored here.
const char* const kAgent =
    "\"_agent\": {\"platform\": \"Mac\", \"type\": \"backup\", "
    "\"version\": {\"build\": 4374, \"major\": 4, \"mini\": 1, \"minor\": 2}}";

}  // namespace

TEST(ProtocolFactory, NothingSetGivesAgentAndActionOnly)
{
    ProtocolFactory factory;
    PObject request;
    factory.BuildProtocol("x", request);
    EXPECT_EQ(Str(request.toString()), std::string("{\"_action\": \"x\", ") + kAgent + "}");
}

TEST(ProtocolFactory, MembersFollowTheirConditions)
{
    // A zero id or an empty string means that its member is left out entirely, not sent as 0 or
    // "". The first row sets view 5 and root 0, so view_id appears and node_id does not.
    const struct {
        unsigned long long view;
        unsigned long long root;
        const char* session;
        const char* uuid;
        bool hasView, hasNode, hasSession, hasUuid;
    } cases[] = {
        {5, 0, "s", "", true, false, true, false},
        {0, 7, "", "dev", false, true, false, true},
        {1, 2, "t", "u", true, true, true, true},
    };
    for (const auto& c : cases) {
        ProtocolFactory factory;
        factory.SetViewId(c.view);
        factory.SetRootId(c.root);
        factory.SetSession(c.session);
        factory.SetDeviceUUID(c.uuid);
        // Set to a nonzero value in every row, so that the later check for an absent build_number
        // has something to catch.
        factory.SetVersionBuilderNumber(4100);
        PObject request;
        factory.BuildProtocol("act", request);
        EXPECT_EQ(request.hasMember("view_id"), c.hasView);
        EXPECT_EQ(request.hasMember("node_id"), c.hasNode);
        EXPECT_EQ(request.hasMember("session"), c.hasSession);
        // The device id belongs inside the agent map, unlike the other three optional members,
        // which sit at the top level.
        EXPECT_EQ(request["_agent"].hasMember("device_uuid"), c.hasUuid);
        EXPECT_FALSE(request.hasMember("build_number"));
        if (c.hasView) {
            EXPECT_EQ(request["view_id"].asUInt64(), c.view);
        }
        if (c.hasNode) {
            EXPECT_EQ(request["node_id"].asUInt64(), c.root);
        }
        if (c.hasSession) {
            EXPECT_EQ(Str(request["session"].asString()), c.session);
        }
        if (c.hasUuid) {
            EXPECT_EQ(Str(request["_agent"]["device_uuid"].asString()), c.uuid);
        }
    }
}

TEST(ProtocolFactory, CallerMembersSurviveOrAreOverwritten)
{
    // One factory serves all three requests below. The second comes out with just two members,
    // which shows that nothing from the first request is carried over.
    ProtocolFactory factory;
    PObject request;
    request["path"] = "/a";
    request["session"] = "caller";        // kept: the factory's session is empty
    request["_action"] = "old";           // replaced
    request["_agent"]["extra"] = 1;       // the agent map keeps other members
    request["_agent"]["platform"] = "x";  // overwritten
    factory.BuildProtocol("new", request);
    EXPECT_EQ(Str(request["path"].asString()), "/a");
    EXPECT_EQ(Str(request["session"].asString()), "caller");
    EXPECT_EQ(Str(request["_action"].asString()), "new");
    EXPECT_EQ(request["_agent"]["extra"].asUInt64(), 1u);
    EXPECT_EQ(Str(request["_agent"]["platform"].asString()), "Mac");

    // A value that is no map is turned into one and its text is lost: only the action and the
    // agent remain.
    PObject notMap("text");
    factory.BuildProtocol("a", notMap);
    EXPECT_TRUE(notMap.isMap());
    EXPECT_EQ(notMap.asMap().size(), 2u);

    // The same conversion applies one level down, where the number 3 gives way to the agent map.
    PObject agentNotMap;
    agentNotMap["_agent"] = 3;
    factory.BuildProtocol("a", agentNotMap);
    EXPECT_TRUE(agentNotMap["_agent"].isMap());
}

// The builder's steps are virtual: a subclass can replace one.
TEST(ProtocolFactory, BuilderStepsCanBeOverridden)
{
    struct NoAgent : ProtocolBuilder {
        using ProtocolBuilder::ProtocolBuilder;
        void BuildProtocolAgent() override {}
    };
    // The steps are called by hand here, in the order header, agent, action. Of the arguments only
    // 9 leaves a trace in the result; the zero and the two empty strings add no member.
    NoAgent builder(PObject(), 9, 0, "", "");
    builder.BuildProtocolHeader();
    builder.BuildProtocolAgent();
    builder.BuildProtocolAction("a");
    EXPECT_EQ(Str(builder.GetProtocol().toString()), "{\"_action\": \"a\", \"view_id\": 9}");
}
