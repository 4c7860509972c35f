// A tree of path components with one data record per node. Paths are split
// at "/"; empty components (leading, trailing or doubled slashes) are
// skipped, and a component longer than kMaxComponent bytes continues as the
// next component. Children keep the order of their creation; a sorted index,
// made when a node gets its first child, finds a child by key in logarithmic
// time, so a folder with many entries stays cheap.
//
// A session may hold hundreds of thousands of pending paths, so a node keeps
// its key's bytes in the same allocation as itself and a leaf carries no
// index.
//
// REQUIRES: external synchronisation.
#ifndef CLIENT_EVENT_TREE_PATH_TREE_H
#define CLIENT_EVENT_TREE_PATH_TREE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace LFEvent {

template <typename Key, typename Data>
class PathTree {
    static_assert(std::is_same<Key, std::string>::value, "keys are byte strings");

public:
    static constexpr size_t kMaxComponent = 1023;

    class Node {
    public:
        // A node with `key`, in one allocation with the key's bytes.
        static Node* Create(std::string_view key, Node* parent) {
            void* memory = ::operator new(sizeof(Node) + key.size());
            Node* node = new (memory) Node(key.size(), parent);
            std::memcpy(node->KeyBytes(), key.data(), key.size());
            return node;
        }
        // Destroys the node and its subtree.
        static void Destroy(Node* node) {
            node->~Node();
            ::operator delete(node);
        }
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;

        std::string_view GetKey() const { return std::string_view(KeyBytes(), key_size_); }
        Node* GetParent() const { return parent_; }
        Data& GetData() { return data_; }
        const Data& GetData() const { return data_; }
        // Children in creation order.
        Node* GetFirstChild() const { return first_child_; }
        Node* GetNextSibling() const { return next_; }
        bool HasChildren() const { return first_child_ != nullptr; }

        Node* FindChild(std::string_view key) const {
            if (!index_)
                return nullptr;
            auto it = LowerBound(key);
            return it != index_->end() && (*it)->GetKey() == key ? *it : nullptr;
        }

        // The child with `key`, made (last in order) when missing; `made`
        // tells which.
        Node* AddChild(std::string_view key, bool* made = nullptr) {
            if (!index_)
                index_.reset(new std::vector<Node*>());
            auto it = LowerBound(key);
            if (made)
                *made = false;
            if (it != index_->end() && (*it)->GetKey() == key)
                return *it;
            if (made)
                *made = true;
            Node* child = Create(key, this);
            index_->insert(it, child);
            child->prev_ = last_child_;
            if (last_child_)
                last_child_->next_ = child;
            else
                first_child_ = child;
            last_child_ = child;
            return child;
        }

        // Removes the child with `key` and its subtree; false when none.
        bool RemoveChild(std::string_view key) {
            Node* child = FindChild(key);
            if (!child)
                return false;
            RemoveChildNode(child);
            return true;
        }

        // Removes a child of this node and its subtree.
        void RemoveChildNode(Node* child) {
            index_->erase(LowerBound(child->GetKey()));
            if (child->prev_)
                child->prev_->next_ = child->next_;
            else
                first_child_ = child->next_;
            if (child->next_)
                child->next_->prev_ = child->prev_;
            else
                last_child_ = child->prev_;
            if (index_->empty())
                index_.reset();
            Destroy(child);
        }

        void DeleteChildren() {
            Node* child = first_child_;
            while (child) {
                Node* next = child->next_;
                Destroy(child);
                child = next;
            }
            first_child_ = last_child_ = nullptr;
            index_.reset();
        }

    private:
        Node(size_t key_size, Node* parent)
            : parent_(parent),
              first_child_(nullptr),
              last_child_(nullptr),
              prev_(nullptr),
              next_(nullptr),
              key_size_(static_cast<uint16_t>(key_size)) {}
        ~Node() { DeleteChildren(); }

        char* KeyBytes() { return reinterpret_cast<char*>(this + 1); }
        const char* KeyBytes() const { return reinterpret_cast<const char*>(this + 1); }

        typename std::vector<Node*>::iterator LowerBound(std::string_view key) const {
            return std::lower_bound(index_->begin(), index_->end(), key,
                                    [](const Node* n, std::string_view k) { return n->GetKey() < k; });
        }

        Node* parent_;
        Node* first_child_;
        Node* last_child_;
        Node* prev_;
        Node* next_;
        std::unique_ptr<std::vector<Node*>> index_;  // children sorted by key
        uint16_t key_size_;
        Data data_;
    };

    PathTree() : root_(Node::Create("/", nullptr)) {}
    ~PathTree() { Node::Destroy(root_); }
    PathTree(const PathTree&) = delete;
    PathTree& operator=(const PathTree&) = delete;

    Node* GetRoot() { return root_; }
    const Node* GetRoot() const { return root_; }

    // The node of `path`, or null when a component is missing; "" and "/"
    // give the root.
    Node* WalkPath(std::string_view path) const {
        Node* node = root_;
        size_t pos = 0;
        std::string_view component;
        while (node && NextComponent(path, pos, component))
            node = node->FindChild(component);
        return node;
    }

    // The node of `path`, made with empty data where missing; with `made`,
    // also the first node made (null when every node was there).
    Node* CreatePath(std::string_view path, Node** made = nullptr) {
        Node* node = root_;
        size_t pos = 0;
        std::string_view component;
        if (made)
            *made = nullptr;
        while (NextComponent(path, pos, component)) {
            bool fresh = false;
            node = node->AddChild(component, &fresh);
            if (made && fresh && !*made)
                *made = node;
        }
        return node;
    }

    // Drops every node below the root.
    void Clear() { root_->DeleteChildren(); }

    // The next component from `pos`; false at the end.
    static bool NextComponent(std::string_view path, size_t& pos, std::string_view& component) {
        while (pos < path.size() && path[pos] == '/')
            ++pos;
        if (pos >= path.size())
            return false;
        size_t end = path.find('/', pos);
        if (end == std::string_view::npos)
            end = path.size();
        const size_t length = std::min(end - pos, kMaxComponent);
        component = path.substr(pos, length);
        pos += length;
        return true;
    }

private:
    Node* root_;
};

}  // namespace LFEvent

#endif
