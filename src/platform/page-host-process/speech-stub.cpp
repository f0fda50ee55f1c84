// The engine links the flite speech synthesizer and its voices, and the dynamic linker writes
// some 3 MB of their pages in each of its three processes at load, though speech synthesis is
// switched off there and never starts. The page host's processes find this library under every
// flite name first: it holds the entry points the engine links against and nothing else. A call
// would mean the engine began to speak, which it cannot do here, and gets no voice and no sound.
extern "C"
{
__attribute__ ((visibility ("default"))) int flite_init()
{
    return 0;
}

__attribute__ ((visibility ("default"))) int flite_add_lang (const char*, void*, void*)
{
    return 0;
}

__attribute__ ((visibility ("default"))) void usenglish_init (void*) {}

__attribute__ ((visibility ("default"))) void* cmulex_init()
{
    return nullptr;
}

__attribute__ ((visibility ("default"))) void* flite_text_to_wave (const char*, void*)
{
    return nullptr;
}

__attribute__ ((visibility ("default"))) void cst_wave_resample (void*, int) {}

__attribute__ ((visibility ("default"))) void delete_wave (void*) {}

__attribute__ ((visibility ("default"))) void delete_voice (void*) {}

#define TUNDREL_NO_VOICE(name)                                                                                         \
    __attribute__ ((visibility ("default"))) void* name (const char*)                                                  \
    {                                                                                                                  \
        return nullptr;                                                                                                \
    }
TUNDREL_NO_VOICE (register_cmu_us_awb)
TUNDREL_NO_VOICE (register_cmu_us_kal)
TUNDREL_NO_VOICE (register_cmu_us_rms)
TUNDREL_NO_VOICE (register_cmu_us_slt)
#undef TUNDREL_NO_VOICE
}
