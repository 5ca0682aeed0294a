/*
 * The floor the web view benchmarks compare Tessara against: a plain WebKitGTK program with
 * one window, one web view and one script message handler, "bare". A message [id, value]
 * is answered by evaluating bareCallback(id, value) in the page; a message that is a string
 * is printed on standard output. When the first page has finished loading it prints
 * "bare: load finished". No framework, no bridge.
 *
 *   bench-webkit-bare PAGE_URL
 */
#include <stdio.h>
#include <webkit2/webkit2.h>

static WebKitWebView* web_view;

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
    webkit_web_view_evaluate_javascript(web_view, script, -1, NULL, NULL, NULL, NULL, NULL);
    g_free(script);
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
    if (argc != 2) {
        fprintf(stderr, "usage: %s PAGE_URL\n", argv[0]);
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
    webkit_web_view_load_uri(web_view, argv[1]);
    gtk_main();
    return 0;
}
