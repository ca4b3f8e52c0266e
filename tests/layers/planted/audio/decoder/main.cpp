#include "audio/decoder/decoder_protocol.h"
#include "base/post.h"
