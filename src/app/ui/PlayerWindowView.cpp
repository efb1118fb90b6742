/*
 * Shows one strip's player in a floating tool window. The constructor builds a picture beside the
 * name, role and read-only comments, then a row of four trace switches and a battery line.
 * updatePlayer() stores the player and strip positions, retitles the window from the strip list
 * and refills the player fields from the player list. lock() covers the window with a lock view.
 * isClosed() reports a close.
 */
#include "app/ui/PlayerWindowView.h"

#include "core/ChannelStripManager.h"
#include "scenes/Player.h"
#include "scenes/PlayerManager.h"
#include "stripviews/SmallControls.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QVBoxLayout>

PlayerWindowView::PlayerWindowView(ChannelStripManager& strips, PlayerManager& players, QWidget* parent)
    : QWidget(parent, Qt::Tool), strips_(strips), players_(players) {
    setObjectName(QStringLiteral("playerWindow"));
    // The object-name selector limits the dark background to the window itself, while the label
    // and text rules reach every child.
    setStyleSheet(QStringLiteral("#playerWindow { background: rgb(30, 30, 34); } QLabel { color: white; }"
                                 "QPlainTextEdit { background: rgb(20, 20, 24); color: white; }"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    picture_ = new QLabel(this);
    picture_->setFixedSize(128, 128);
    picture_->setAlignment(Qt::AlignCenter);
    top->addWidget(picture_);
    auto* texts = new QVBoxLayout();
    name_ = new QLabel(this);
    name_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    role_ = new QLabel(this);
    comments_ = new QPlainTextEdit(this);
    comments_->setReadOnly(true);
    texts->addWidget(name_);
    texts->addWidget(role_);
    texts->addWidget(comments_);
    top->addLayout(texts, 1);
    layout->addLayout(top);
    auto* traces = new QHBoxLayout();
    const QList<QPair<int, QString>> captions{{12, QStringLiteral("AUDIO ON")},
                                              {22, QStringLiteral("RF A ON")},
                                              {32, QStringLiteral("RF B ON")},
                                              {42, QStringLiteral("QUALITY ON")}};
    // The fields are added in list order, left to right, and kept in switches_ for
    // traceSwitches().
    for (const auto& [tag, caption] : captions) {
        auto* field = new ClickableTextField(tag, caption, this);
        switches_ << field;
        traces->addWidget(field);
    }
    layout->addLayout(traces);
    battery_ = new QLabel(this);
    battery_->setObjectName(QStringLiteral("battery"));
    layout->addWidget(battery_);
    resize(520, 260);
    lockView_ = new LockView(this);
}

PlayerWindowView::~PlayerWindowView() = default;

void PlayerWindowView::updateTitle(int channel) {
    const ChannelStripList& list = strips_.channelStripControllers();
    // The channel is checked against the strip list, so a negative or too-large position leaves
    // the title as it was. The input is shown one-based: audioInput() 0 reads as "Input 1".
    if (channel < 0 || size_t(channel) >= list.size()) return;
    const ChannelStripModel& model = list[size_t(channel)]->model();
    setWindowTitle(QStringLiteral("%1 - Input %2").arg(model.name()).arg(model.audioInput() + 1));
}

void PlayerWindowView::updatePlayer(int player, int channel) {
    // Both positions are stored even when they are out of range, and channelIndex() and
    // playerIndex() return them as given.
    player_ = player;
    channel_ = channel;
    updateTitle(channel);
    showPlayer();
}

void PlayerWindowView::showPlayer() {
    const auto& list = players_.players();
    // A negative or too-large player position gives no player, which blanks every field and clears
    // the picture.
    const Player* player = player_ >= 0 && size_t(player_) < list.size() ? list[size_t(player_)].get() : nullptr;
    name_->setText(player ? player->name() : QString());
    role_->setText(player ? player->roleName() : QString());
    comments_->setPlainText(player ? player->comments() : QString());
    QPixmap image;
    // Empty or unreadable image data also clears the picture. A readable image is scaled into the
    // 128 x 128 label, keeping its aspect ratio.
    if (player && image.loadFromData(player->image()))
        picture_->setPixmap(image.scaled(picture_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        picture_->clear();
}

void PlayerWindowView::setBatteryText(const QString& text) { battery_->setText(text); }

void PlayerWindowView::lock(bool locked) {
    if (locked) {
        // The lock view takes the window's size at the moment of locking and is raised above the
        // other children.
        lockView_->setGeometry(rect());
        lockView_->show();
        lockView_->raise();
    } else {
        lockView_->hide();
    }
}

void PlayerWindowView::closeEvent(QCloseEvent* event) {
    // The flag is set before the base handler runs, and isClosed() reports true from then on.
    closed_ = true;
    QWidget::closeEvent(event);
}
