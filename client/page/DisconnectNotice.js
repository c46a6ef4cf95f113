window.kivraRuntime && window.kivraRuntime.disconnectNotice(me, "@@DISCONNECT@@", @@AFTER_MS@@);
