// Fuzz target: a server's "list" or "query_node" reply, decoded from
// arbitrary bytes, turned into listing entries, checked against a model of
// the listing written apart from the code: the candidates are the members
// of "node_list" (or the one "node" of a root-only query); a candidate whose
// path has a "." or ".." component is dropped; one whose path is the listed
// folder is the folder itself (no name); any other is kept only with a name
// that is one plain component (not empty, ".", ".." and without "/").
// The entries must be exactly the kept candidates, in order, with their
// names, sizes, hashes and sync ids.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "Logger.h"
#include "PObject.h"
#include "PStream.h"
#include "three-way-merge-helper.h"

namespace {

const char kFolder[] = "/f";

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

bool PlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool PathClimbs(const std::string& path)
{
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (part == "." || part == "..")
                return true;
            part.clear();
        } else {
            part += path[i];
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Logger::Destroy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PStream stream;
    PObject reply;
    if (stream.Decode(reinterpret_cast<const char*>(data), size, reply) != 0)
        return 0;
    const PObject& view = std::as_const(reply);
    for (bool root_only : {false, true}) {
        std::vector<const PObject*> candidates;
        if (root_only && view.hasMember("node"))
            candidates.push_back(&view["node"]);
        if (!root_only && view["node_list"].isArray())
            for (const PObject& node : view["node_list"].asArray())
                candidates.push_back(&node);
        std::vector<std::pair<std::string, const PObject*>> kept;
        for (const PObject* node : candidates) {
            // asString gives a number's digits: the path and name the code
            // compares are those texts.
            const std::string path = (*node)["path"].asString().c_str();
            const bool self = path == kFolder;
            const std::string name = self ? "" : (*node)["name"].asString().c_str();
            if (!PathClimbs(path) && (self || PlainName(name)))
                kept.emplace_back(name, node);
        }

        std::list<ThreeWayMergeHelper::FileInfo> out;
        ThreeWayMergeHelper::AppendServerNodes(reply, kFolder, root_only, 0, out);
        Check(out.size() == kept.size());
        auto expected = kept.begin();
        for (const ThreeWayMergeHelper::FileInfo& entry : out) {
            const PObject& node = *expected->second;
            Check(std::string(entry.name.c_str()) == expected->first);
            Check(entry.file_size == node["file_size"].asUInt64());
            Check(entry.sync_id == node["sync_id"].asUInt64());
            Check(std::string(entry.file_hash.c_str()) == std::string(node["file_hash"].asString().c_str()));
            (void)entry.ToString();
            ++expected;
        }
    }
    return 0;
}
