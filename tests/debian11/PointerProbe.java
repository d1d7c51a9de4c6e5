import remoteconsole.jni.ConnectionInfo;
import remoteconsole.jni.Credentials;
import remoteconsole.jni.NativeLibrary;
import remoteconsole.jni.RMConnection;
import remoteconsole.ui.RemoteVideo;

/**
 * Sends one pointer event that the controller wants enciphered, so that the library must find a
 * libcrypto of the system it runs on, after a failure that the library handles by an exception.
 * Prints where the library came from; exit status 0 when both went as they should.
 *   java -cp remotevideo.jar:. PointerProbe PORT    (REMOTEVIDEO_EVENT_KEY, _IV and _PASSWORD set)
 */
public final class PointerProbe {
    public static void main(String[] args) {
        RMConnection connection = new RMConnection();
        String password = System.getenv("REMOTEVIDEO_PASSWORD");
        if (!connection.init(ConnectionInfo.class, Credentials.class)
                || !connection.keepActive(new ConnectionInfo("127.0.0.1", Integer.parseInt(args[0])))
                || !connection.checkValidUser(new Credentials("admin", password))) {
            System.err.println("PointerProbe: no session");
            System.exit(1);
        }
        RemoteVideo video = new RemoteVideo(1024 * 768 * 4, RemoteVideo.DEFAULT_CURSOR_CAPACITY);
        video.start();
        // The status reply that asks for enciphered pointer events comes through the frame pump.
        video.updateImage();
        video.updateInfo();
        for (int i = 0; i < 4; i++) {
            video.runImage();
        }
        // An empty recording ends at its first read: a failure that the library reports by an
        // exception of its own, caught inside it, so the C++ runtime's unwinding runs on this system.
        boolean unwound = false;
        try {
            java.io.File empty = java.io.File.createTempFile("probe", ".rec");
            empty.deleteOnExit();
            video.clearError();
            unwound = video.screenRecordingLoad(empty.getPath()) && !video.runImage() && video.lastError() == -4
                    && video.screenRecordingUnload();
        } catch (java.io.IOException e) {
            System.err.println("PointerProbe: " + e.getMessage());
        }
        video.refresh();
        video.updateImage();
        boolean sent = unwound && video.mouseAction(30, 40, 1, 0);
        // The session goes on for a while, so that the simulator reads the event before the end
        // of the connection.
        for (int i = 0; i < 30; i++) {
            video.runImage();
        }
        video.destory();
        System.out.println("PointerProbe: library " + NativeLibrary.loadedFrom() + ", a failure reported through an"
                + " exception: " + unwound + ", enciphered event sent: " + sent);
        System.exit(sent ? 0 : 1);
    }
}
