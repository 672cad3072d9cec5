// A settings panel for compress-module tests: nine controls behind the
// FxControl interface that record their text, items, selection and state.
#pragma once

#include <string>
#include <vector>

#include "ferrox/plugin_abi.h"

namespace fx::test {

// One fake control. The embedded FxControl carries this object's address as its host pointer, so
// each callback can find the state it records.
struct FakeControl {
  FxControl control;
  std::string text;
  std::vector<std::string> items;
  // -1 until an item is selected, and reset to -1 whenever the items are cleared.
  int32_t selection = -1;
  // -1 means the enable callback has never been called.
  int32_t enabled = -1;
};
inline FakeControl *Of(FxControl *c) { return static_cast<FakeControl *>(c->host); }
// These six lambdas fill FxControlOps by position, so they must stay in the struct's member order:
// set text, clear items, add item, select, read selection, enable.
inline const FxControlOps kFakeOps = {
    [](FxControl *c, const char *t) { Of(c)->text = t; },
    [](FxControl *c) {
      Of(c)->items.clear();
      Of(c)->selection = -1;
    },
    [](FxControl *c, const char *t) {
      Of(c)->items.emplace_back(t);
      // Returns the new item's index, so the first item added after a clear gets 0.
      return static_cast<int32_t>(Of(c)->items.size() - 1);
    },
    [](FxControl *c, int32_t i) { Of(c)->selection = i; },
    [](FxControl *c) { return Of(c)->selection; },
    [](FxControl *c, int32_t e) { Of(c)->enabled = e; },
};

struct FakePanel {
  // Copying is deleted because each control's host pointer and the `controls` table point into
  // this object's own array; a copy would still point at the original.
  FakePanel(const FakePanel &) = delete;
  FakePanel &operator=(const FakePanel &) = delete;
  FakeControl c[9];
  EncoderControls controls;
  FakePanel() {
    for (auto &k : c) k.control = FxControl{&kFakeOps, &k};
    controls = {&c[0].control, &c[1].control, &c[2].control, &c[3].control, &c[4].control,
                &c[5].control, &c[6].control, &c[7].control, &c[8].control};
  }
  // The controls come in label/list pairs numbered from 1. For example, label(2) is c[2] and
  // list(2) is c[3], and the ninth control is left for extra().
  FakeControl &label(int i) { return c[2 * (i - 1)]; }
  FakeControl &list(int i) { return c[2 * (i - 1) + 1]; }
  FakeControl &extra() { return c[8]; }
};

}  // namespace fx::test
