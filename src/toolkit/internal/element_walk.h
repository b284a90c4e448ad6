#pragma once


namespace tv::toolkit {

template <class Fn>
void visit_preorder(Element& root, Fn&& fn) {
    std::vector<Element*> stack;
    stack.push_back(&root);
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        fn(*e);
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back(&*it);
    }
}

}  // namespace tv::toolkit
