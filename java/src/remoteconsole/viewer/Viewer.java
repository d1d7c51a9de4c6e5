package remoteconsole.viewer;

import java.awt.Dimension;
import java.awt.Graphics;
import java.awt.GraphicsEnvironment;
import java.awt.image.BufferedImage;
import java.awt.event.InputEvent;
import java.awt.event.KeyAdapter;
import java.awt.event.KeyEvent;
import java.awt.event.MouseAdapter;
import java.awt.event.MouseEvent;
import java.awt.event.MouseWheelEvent;
import java.awt.image.DataBufferInt;
import java.io.File;
import java.io.IOException;
import java.nio.IntBuffer;
import javax.imageio.ImageIO;
import javax.swing.JFileChooser;
import javax.swing.JFrame;
import javax.swing.JMenu;
import javax.swing.JMenuBar;
import javax.swing.JMenuItem;
import javax.swing.JPanel;
import javax.swing.SwingUtilities;
import remoteconsole.jni.ConnectionInfo;
import remoteconsole.jni.Credentials;
import remoteconsole.jni.RMConnection;
import remoteconsole.ui.RemoteVideo;

/**
 * The reference viewer. With a display it opens a window that shows the remote screen; without
 * one it runs for a number of frames or seconds, writes the screen as a PNG and prints the frame
 * rate.
 *
 * <pre>
 * Viewer HOST PORT USER [--password-env VAR] [--frames N] [--seconds S] [--png FILE] [--headless]
 *        [--record FILE] [--play FILE]
 * </pre>
 * --record writes the video stream of the run to FILE; --play shows a recording instead of the
 * live screen (the connection stays open for input). In the window the Session menu does both.
 * The password is read from the environment variable VAR (default REMOTEVIDEO_PASSWORD), so that
 * it shows in no process list.
 */
public final class Viewer {
    /**
     * The frame buffer holds the largest screen this viewer shows: 4096 x 2160 pixels of 4 bytes
     * (35 MB), and so any screen of no more pixels, the codecs' padding of rows to 8 or 16 pixels
     * included (3840 x 2160, 2560 x 2048, 1920 x 1200 and all below). The library writes into the
     * buffer given at set-up for the whole session, whatever resolution the controller changes
     * to, so it is sized once for all of them. Of a larger screen only what fits is drawn, and the
     * library prints a line that says so.
     */
    static final int FRAME_CAPACITY = 4096 * 2160 * 4;

    private final RemoteVideo video = new RemoteVideo(FRAME_CAPACITY, RemoteVideo.DEFAULT_CURSOR_CAPACITY);
    private volatile BufferedImage image = new BufferedImage(1, 1, BufferedImage.TYPE_INT_BGR);
    private JPanel panel;
    private String record;
    private String play;

    /** Copies the frame buffer into the picture: its 4-byte pixels read big-endian are 0x00BBGGRR. */
    BufferedImage snapshot() {
        int w = video.width();
        int h = video.height();
        if (w <= 0 || h <= 0) {
            return image;
        }
        BufferedImage out = image;
        if (out.getWidth() != w || out.getHeight() != h) {
            out = new BufferedImage(w, h, BufferedImage.TYPE_INT_BGR);
        }
        int[] pixels = ((DataBufferInt) out.getRaster().getDataBuffer()).getData();
        int strideInts = video.rowStride() / 4;
        IntBuffer source = video.frameBuffer.duplicate().asIntBuffer();
        if ((long) strideInts * (h - 1) + w > source.capacity()) {
            return out;
        }
        for (int row = 0; row < h; row++) {
            source.position(row * strideInts);
            source.get(pixels, row * w, w);
        }
        image = out;
        return out;
    }

    private void openWindow() {
        SwingUtilities.invokeLater(() -> {
            JFrame frame = new JFrame("remotevideo viewer");
            panel = new JPanel() {
                @Override
                protected void paintComponent(Graphics g) {
                    super.paintComponent(g);
                    g.drawImage(image, 0, 0, null);
                }
            };
            panel.setPreferredSize(new Dimension(1024, 768));
            panel.setFocusable(true);
            panel.setFocusTraversalKeysEnabled(false);  // Tab goes to the remote screen
            panel.addKeyListener(new KeyAdapter() {
                @Override
                public void keyPressed(KeyEvent e) {
                    key(e, 1);
                }

                @Override
                public void keyReleased(KeyEvent e) {
                    key(e, 0);
                }
            });
            MouseAdapter mouse = new MouseAdapter() {
                @Override
                public void mousePressed(MouseEvent e) {
                    panel.requestFocusInWindow();
                    pointer(e, 0);
                }

                @Override
                public void mouseReleased(MouseEvent e) {
                    pointer(e, 0);
                }

                @Override
                public void mouseMoved(MouseEvent e) {
                    pointer(e, 0);
                }

                @Override
                public void mouseDragged(MouseEvent e) {
                    pointer(e, 0);
                }

                @Override
                public void mouseWheelMoved(MouseWheelEvent e) {
                    pointer(e, e.getWheelRotation());
                }
            };
            panel.addMouseListener(mouse);
            panel.addMouseMotionListener(mouse);
            panel.addMouseWheelListener(mouse);
            frame.add(panel);
            frame.setJMenuBar(sessionMenu(frame));
            frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
            frame.pack();
            frame.setVisible(true);
        });
    }

    private JMenuBar sessionMenu(JFrame frame) {
        JMenu menu = new JMenu("Session");
        addItem(menu, "Start recording...", () -> chooseFile(frame, true, video::screenRecordingStartCapture));
        addItem(menu, "Stop recording", video::screenRecordingStopCapture);
        addItem(menu, "Load recording...", () -> chooseFile(frame, false, video::screenRecordingLoad));
        addItem(menu, "Play from start", video::screenRecordingStop);
        addItem(menu, "Unload recording", video::screenRecordingUnload);
        menu.addSeparator();
        addItem(menu, "Full refresh", () -> {
            video.refresh();
            return true;
        });
        addItem(menu, "Synchronise mouse", () -> {
            video.syncMouse();
            return true;
        });
        addItem(menu, "Hot-plug input devices", video::hotPlug);
        JMenuBar bar = new JMenuBar();
        bar.add(menu);
        return bar;
    }

    private static void addItem(JMenu menu, String name, java.util.function.BooleanSupplier action) {
        JMenuItem item = new JMenuItem(name);
        item.addActionListener(e -> {
            if (!action.getAsBoolean()) {
                System.err.println("Viewer: " + name + " did not take effect");
            }
        });
        menu.add(item);
    }

    private static boolean chooseFile(JFrame frame, boolean save,
            java.util.function.Predicate<String> action) {
        JFileChooser chooser = new JFileChooser();
        int answer = save ? chooser.showSaveDialog(frame) : chooser.showOpenDialog(frame);
        return answer == JFileChooser.APPROVE_OPTION && action.test(chooser.getSelectedFile().getPath());
    }

    /** A key of the viewer's window as the controller's key code. */
    private void key(KeyEvent e, int down) {
        int usage = KeyUsages.of(e);
        if (usage != 0) {
            video.keyboardAction(e.getKeyCode(), usage, 0, down);
        }
        e.consume();
    }

    /** The pointer with the RFB button mask: bit 0 left, bit 1 middle, bit 2 right. */
    private void pointer(MouseEvent e, int wheel) {
        int mods = e.getModifiersEx();
        int buttons = ((mods & InputEvent.BUTTON1_DOWN_MASK) != 0 ? 1 : 0)
                | ((mods & InputEvent.BUTTON2_DOWN_MASK) != 0 ? 2 : 0)
                | ((mods & InputEvent.BUTTON3_DOWN_MASK) != 0 ? 4 : 0);
        video.mouseAction(Math.max(0, e.getX()), Math.max(0, e.getY()), buttons, wheel);
    }

    private void repaint() {
        BufferedImage shown = snapshot();
        JPanel p = panel;
        if (p != null) {
            SwingUtilities.invokeLater(() -> {
                Dimension size = new Dimension(shown.getWidth(), shown.getHeight());
                if (!size.equals(p.getPreferredSize())) {
                    p.setPreferredSize(size);
                    SwingUtilities.getWindowAncestor(p).pack();
                }
                p.repaint();
            });
        }
    }

    public static void main(String[] args) throws Exception {
        if (args.length < 3) {
            System.err.println("usage: Viewer HOST PORT USER [--password-env VAR] [--frames N] [--seconds S] [--png FILE] [--headless]");
            System.exit(2);
        }
        String host = args[0];
        int port = Integer.parseInt(args[1]);
        String user = args[2];
        String passwordVar = "REMOTEVIDEO_PASSWORD";
        int frames = 0;
        double seconds = 0;
        String png = null;
        String record = null;
        String play = null;
        boolean headless = GraphicsEnvironment.isHeadless();
        for (int i = 3; i < args.length; i++) {
            switch (args[i]) {
                case "--password-env" -> passwordVar = args[++i];
                case "--frames" -> frames = Integer.parseInt(args[++i]);
                case "--seconds" -> seconds = Double.parseDouble(args[++i]);
                case "--png" -> png = args[++i];
                case "--headless" -> headless = true;
                case "--record" -> record = args[++i];
                case "--play" -> play = args[++i];
                default -> {
                    System.err.println("Viewer: unknown option " + args[i]);
                    System.exit(2);
                }
            }
        }
        String password = System.getenv().getOrDefault(passwordVar, "");
        Viewer viewer = new Viewer();
        viewer.record = record;
        viewer.play = play;
        System.exit(viewer.run(host, port, user, password, frames, seconds, png, headless));
    }

    int run(String host, int port, String user, String password, int frames, double seconds, String png,
            boolean headless) throws IOException {
        RMConnection connection = new RMConnection();
        if (!connection.init(ConnectionInfo.class, Credentials.class)
                || !connection.keepActive(new ConnectionInfo(host, port))) {
            System.err.println("Viewer: cannot connect to " + host + ":" + port);
            return 1;
        }
        if (!connection.checkValidUser(new Credentials(user, password))) {
            System.err.println("Viewer: login refused");
            return 1;
        }
        video.start();
        if (!headless) {
            openWindow();
        }
        if (record != null && !video.screenRecordingStartCapture(record)) {
            System.err.println("Viewer: cannot record to " + record);
            return 1;
        }
        if (play != null && !video.screenRecordingLoad(play)) {
            System.err.println("Viewer: cannot play " + play);
            return 1;
        }
        if (play == null) {
            video.updateImage();
        }
        video.resetFPS();
        long start = System.nanoTime();
        long limit = seconds > 0 ? (long) (seconds * 1e9) : Long.MAX_VALUE;
        int handled = 0;
        while ((frames <= 0 || handled < frames) && System.nanoTime() - start < limit) {
            boolean frame = video.runImage();
            if (play != null && video.lastError() == -4) {
                System.out.println("Viewer: the recording has ended");
                video.clearError();
                break;
            }
            if (video.lastError() != 0) {
                System.err.println("Viewer: connection error " + video.lastError());
                break;
            }
            if (frame) {
                handled++;
                video.takeClips();
                if (!headless) {
                    repaint();
                }
            }
        }
        if (record != null) {
            // The frame pump closes the file after the next update.
            video.screenRecordingStopCapture();
            for (int i = 0; i < 10 && !video.runImage() && video.lastError() == 0; i++) {
                // other messages come in between
            }
        }
        double elapsed = (System.nanoTime() - start) / 1e9;
        int counted = video.getFPS();
        System.out.printf("Viewer: %d frames of %dx%d in %.2f s: %.1f frames per second%n", counted, video.width(),
                video.height(), elapsed, elapsed > 0 ? counted / elapsed : 0.0);
        if (png != null) {
            ImageIO.write(snapshot(), "png", new File(png));
            System.out.println("Viewer: wrote " + png);
        }
        video.destory();
        return video.lastError() == 0 ? 0 : 1;
    }
}
