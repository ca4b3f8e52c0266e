#include "audio/decoder/decoder_protocol.h"
#include "base/result.h"
