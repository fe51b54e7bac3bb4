// The library's prober is never deleted, so the thread that its exit handler stopped is
// never joined; ThreadSanitizer would call that a leak in every program that made it.
extern "C" const char* __tsan_default_suppressions()
{
    return "thread:Vantor::Qel::CMultiStunClient::instance\n";
}
