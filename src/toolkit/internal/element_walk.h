/*
 * Walks a tree parents first, in child order. Children are read after the callback returns, so it
 * may change those of the element it gets.
 */
#pragma once

#include "toolkit/internal/scratch_stack.h"

namespace tv::toolkit {

template <class Fn>
void visit_preorder(Element& root, Fn&& fn) {
    internal::ScratchStack<Element*> scratch;
    std::vector<Element*>& stack = scratch.get();
    stack.push_back(&root);
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        fn(*e);
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back(&*it);
    }
}

}  // namespace tv::toolkit
