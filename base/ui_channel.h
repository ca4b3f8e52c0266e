#pragma once
// Kept for the console until it adopts PostBox and PostTarget (base/post_box.h): the online workers'
// former names for the same two things. New code uses post_box.h.
#include "base/post_box.h"

#include <memory>

using UiChannel = PostBox;

class OnlinePostTarget : public PostTarget {
  public:
    const std::shared_ptr<PostBox> channel = box();
};
