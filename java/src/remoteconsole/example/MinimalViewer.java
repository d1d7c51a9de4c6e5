package remoteconsole.example;

import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.ByteBuffer;
import javax.imageio.ImageIO;
import remoteconsole.jni.ConnectionInfo;
import remoteconsole.jni.Credentials;
import remoteconsole.jni.RMConnection;
import remoteconsole.ui.RemoteVideo;

/**
 * The smallest whole host: logs in, runs the frame pump for a number of frames and writes the last
 * picture as a PNG. The password comes from the environment variable REMOTEVIDEO_PASSWORD.
 *
 * <pre>
 * java -cp remotevideo.jar remoteconsole.example.MinimalViewer HOST PORT USER FRAMES OUT.png
 * </pre>
 */
public final class MinimalViewer {
    private MinimalViewer() {}

    /**
     * Runs the example; exit status 1 when the login or the session fails, 2 for a wrong command line.
     *
     * @param args host, port, user, the number of frames and the PNG file to write
     * @throws Exception when the PNG cannot be written
     */
    public static void main(String[] args) throws Exception {
        if (args.length != 5) {
            System.err.println("usage: MinimalViewer HOST PORT USER FRAMES OUT.png");
            System.exit(2);
        }
        // 1. Connect and log in. The first use of RMConnection loads the native library.
        RMConnection connection = new RMConnection();
        String password = System.getenv().getOrDefault("REMOTEVIDEO_PASSWORD", "");
        if (!connection.init(ConnectionInfo.class, Credentials.class)
                || !connection.keepActive(new ConnectionInfo(args[0], Integer.parseInt(args[1])))
                || !connection.checkValidUser(new Credentials(args[2], password))) {
            // The reason in one line: a refused port, a name that does not resolve, a time-out, a
            // server that is not RFB, the controller's reason for a refused login.
            System.err.println("MinimalViewer: cannot connect to " + args[0] + ":" + args[1] + " or log in: "
                    + RMConnection.lastFailure());
            System.exit(1);
        }

        // 2. Bind the viewer: its callbacks and its two buffers. RemoteVideo's own callbacks keep
        // the screen size and the last error code.
        RemoteVideo video = new RemoteVideo();
        video.start();
        if (RMConnection.lastFailure() != null) {
            System.err.println("MinimalViewer: " + RMConnection.lastFailure());
            System.exit(1);
        }

        // 3. The frame pump, on this thread: ask for the first frame; then each runImage reads one
        // message and, after a frame, asks for the next.
        video.updateImage();
        int wanted = Integer.parseInt(args[3]);
        int frames = 0;
        while (frames < wanted) {
            if (video.runImage()) {
                frames++;
            } else if (video.lastError() != 0) {
                System.err.println("MinimalViewer: the frame pump stopped with error " + video.lastError());
                video.destory();
                System.exit(1);
            }
        }

        // 4. The picture: 4 bytes a pixel (unused, blue, green, red), rows rowStride() bytes apart.
        // Of a screen larger than the buffer only the rows that fit were drawn; the rest stay black.
        int width = video.width();
        int height = video.height();
        int stride = video.rowStride();
        ByteBuffer pixels = video.frameBuffer;
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < height && (long) y * stride + width * 4L <= pixels.capacity(); y++) {
            for (int x = 0; x < width; x++) {
                int at = y * stride + x * 4;
                int blue = pixels.get(at + 1) & 0xff;
                int green = pixels.get(at + 2) & 0xff;
                int red = pixels.get(at + 3) & 0xff;
                image.setRGB(x, y, red << 16 | green << 8 | blue);
            }
        }

        // 5. Tear down: releases the viewer and closes the connection.
        video.destory();
        ImageIO.write(image, "png", new File(args[4]));
        System.out.printf("MinimalViewer: %d frames of %dx%d, wrote %s%n", frames, width, height, args[4]);
    }
}
