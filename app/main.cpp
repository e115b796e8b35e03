#include "codecs/Codecs.h"

int main() {
    palimora::RegisterAllCodecs();
    return 0;
}
