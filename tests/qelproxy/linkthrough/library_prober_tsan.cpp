// The library's prober and link-through thread are never deleted, so the threads that
// their exit handlers stopped are never joined; ThreadSanitizer would call that a leak in
// every program that made them.
extern "C" const char* __tsan_default_suppressions()
{
    return "thread:Vantor::Qel::CMultiStunClient::instance\n"
           "thread:Vantor::Qel::CLinkThroughSingleThread::instance\n";
}
