/*
 * The floor the web view benchmarks compare Tessara against: a plain WebKitGTK program with
 * one window, one web view and one script message handler, "bare". A message [id, value]
 * is answered by evaluating bareCallback(id, value) in the page; a message that is a string
 * is printed on standard output. When the first page has finished loading it prints
 * "bare: load finished". No framework, no bridge.
 *
 * With --deferred it answers the way a bridge must: on a later turn of the main loop than
 * the one that delivered the message, and asking for the evaluation's result.
 *
 *   bench-webkit-bare [--deferred] PAGE_URL
 */
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static WebKitWebView* web_view;
static gboolean deferred;

static void on_evaluated(GObject* source, GAsyncResult* result, gpointer data)
{
    (void)data;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, NULL);
    if (value)
        g_object_unref(value);
}

static gboolean evaluate_later(gpointer script)
{
    webkit_web_view_evaluate_javascript(web_view, script, -1, NULL, NULL, NULL, on_evaluated, NULL);
    return G_SOURCE_REMOVE;
}

static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data)
{
    (void)manager, (void)data;
    JSCValue* message = webkit_javascript_result_get_js_value(result);
    if (jsc_value_is_string(message)) {
        char* text = jsc_value_to_string(message);
        printf("%s\n", text);
        fflush(stdout);
        g_free(text);
        return;
    }
    JSCValue* id = jsc_value_object_get_property_at_index(message, 0);
    JSCValue* value = jsc_value_object_get_property_at_index(message, 1);
    char* json = jsc_value_to_json(value, 0);
    char* script = g_strdup_printf("bareCallback(%d,%s)", jsc_value_to_int32(id), json ? json : "null");
    if (deferred) {
        g_idle_add_full(G_PRIORITY_DEFAULT, evaluate_later, script, g_free);
    } else {
        webkit_web_view_evaluate_javascript(web_view, script, -1, NULL, NULL, NULL, NULL, NULL);
        g_free(script);
    }
    g_free(json);
    g_object_unref(value);
    g_object_unref(id);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    (void)view, (void)data;
    static gboolean reported = FALSE;
    if (event == WEBKIT_LOAD_FINISHED && !reported) {
        reported = TRUE;
        printf("bare: load finished\n");
        fflush(stdout);
    }
}

int main(int argc, char** argv)
{
    deferred = argc == 3 && strcmp(argv[1], "--deferred") == 0;
    if (argc != 2 && !deferred) {
        fprintf(stderr, "usage: %s [--deferred] PAGE_URL\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    g_signal_connect(manager, "script-message-received::bare", G_CALLBACK(on_message), NULL);
    webkit_user_content_manager_register_script_message_handler(manager, "bare");
    web_view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(manager));
    g_object_unref(manager);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), NULL);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(web_view, argv[argc - 1]);
    gtk_main();
    return 0;
}
