package consumer;

import remoteconsole.jni.ConnectionInfo;
import remoteconsole.jni.Credentials;
import remoteconsole.jni.RMConnection;
import remoteconsole.ui.RemoteVideo;

/** A developer's own use of the library: log in and count the frames of a short session. */
public final class Frames {
    private Frames() {}

    /** The frames decoded in up to 20 x {@code count} calls of the frame pump, or -1 without a session. */
    public static int count(String host, int port, String user, String password, int count, RemoteVideo video) {
        RMConnection connection = new RMConnection();
        if (!connection.init(ConnectionInfo.class, Credentials.class)
                || !connection.keepActive(new ConnectionInfo(host, port))
                || !connection.checkValidUser(new Credentials(user, password))) {
            return -1;
        }
        video.start();
        video.updateImage();
        int frames = 0;
        for (int i = 0; i < 20 * count && frames < count; i++) {
            if (video.runImage()) {
                frames++;
            }
        }
        video.destory();
        return frames;
    }
}
